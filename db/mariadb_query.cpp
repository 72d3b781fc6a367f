#include <optional>
#include <stdexcept>
#include <vector>

#include "db/client_handles.h"
#include "db/mariadb_connection.h"
#include "text/ascii.h"

namespace zrk::db {
// The whole result set is stored on the client at open (mysql_store_result):
// the statements this tool sends return a few rows each, the session is free
// for the next statement at once, and a slow reader can never make the server
// drop the connection half-way through a result, as a streamed one could.
struct MariaQuery::Impl {
    MariaConnection* connection;
    std::string name;
    std::string sql;
    ResultHandle result;
    std::vector<std::string> fieldNames;
    // The current row; kept after the last next(), as a data set does at its end.
    std::vector<std::optional<std::string>> row;
    bool atEnd = true;

    std::runtime_error error(const std::string& message) const { return std::runtime_error(name + ": " + message); }

    void requireOpen() const {
        if (!result) throw error("the query is not open");
    }

    void fetchRow() {
        MYSQL_ROW values = mysql_fetch_row(result.get());
        if (values == nullptr) {
            atEnd = true;
            return;
        }
        const unsigned long* lengths = mysql_fetch_lengths(result.get());
        row.assign(fieldNames.size(), std::nullopt);
        for (std::size_t i = 0; i < fieldNames.size(); ++i)
            if (values[i] != nullptr) row[i].emplace(values[i], lengths[i]);
        atEnd = false;
    }

    void reset() {
        result.reset();
        fieldNames.clear();
        row.clear();
        atEnd = true;
    }
};

MariaQuery::MariaQuery(MariaConnection& connection, std::string name)
    : impl_(std::make_unique<Impl>(Impl{&connection, std::move(name), {}, {}, {}, {}, true})) {
    connection.attach(this);
}

MariaQuery::~MariaQuery() {
    if (impl_->connection != nullptr) impl_->connection->detach(this);
}

void MariaQuery::connectionGone() {
    impl_->reset();
    impl_->connection = nullptr;
}

void MariaQuery::setSql(std::string sql) { impl_->sql = std::move(sql); }

void MariaQuery::open() {
    close();
    MYSQL* mysql = impl_->connection != nullptr ? impl_->connection->session() : nullptr;
    if (mysql == nullptr) throw impl_->error("the database connection is not open");

    if (mysql_real_query(mysql, impl_->sql.data(), static_cast<unsigned long>(impl_->sql.size())) != 0) throw impl_->connection->statementError();
    ResultHandle result(mysql_store_result(mysql));
    if (!result && mysql_field_count(mysql) != 0)
        throw impl_->connection->statementError();  // the rows could not be read
    discardPendingResults(mysql);
    if (!result) throw std::runtime_error("Can not open a Resultset");

    impl_->result = std::move(result);
    const unsigned count = mysql_num_fields(impl_->result.get());
    const MYSQL_FIELD* fields = mysql_fetch_fields(impl_->result.get());
    for (unsigned i = 0; i < count; ++i) impl_->fieldNames.emplace_back(fields[i].name, fields[i].name_length);
    impl_->fetchRow();
}

void MariaQuery::close() { impl_->reset(); }

void MariaQuery::execute() {
    close();
    MYSQL* mysql = impl_->connection != nullptr ? impl_->connection->session() : nullptr;
    if (mysql == nullptr) throw impl_->error("the database connection is not open");
    if (mysql_real_query(mysql, impl_->sql.data(), static_cast<unsigned long>(impl_->sql.size())) != 0) throw sqlError(mysql);
    ResultHandle unexpected(mysql_store_result(mysql));  // rows nobody asked for are dropped
    if (!unexpected && mysql_field_count(mysql) != 0) throw sqlError(mysql);
    discardPendingResults(mysql);
}

bool MariaQuery::eof() const { return impl_->atEnd; }

void MariaQuery::next() {
    impl_->requireOpen();
    if (!impl_->atEnd) impl_->fetchRow();
}

std::string MariaQuery::field(std::size_t index) const {
    impl_->requireOpen();
    if (index >= impl_->fieldNames.size())
        throw impl_->error("field index " + std::to_string(index) + " is out of range (" +
                           std::to_string(impl_->fieldNames.size()) + " fields)");
    if (impl_->row.empty()) return {};  // an empty result set
    return impl_->row[index].value_or(std::string());
}

std::string MariaQuery::fieldByName(std::string_view name) const {
    impl_->requireOpen();
    for (std::size_t i = 0; i < impl_->fieldNames.size(); ++i)
        if (text::equalsIgnoringAsciiCase(impl_->fieldNames[i], name)) return field(i);
    throw impl_->error("Field '" + std::string(name) + "' not found");
}

}  // namespace zrk::db
