/*
 * Connection and query that send SQL either to another vendor's session (foreign_) or to the
 * MariaDB pair. Each DatabaseQuery registers itself in its connection's queries_, so closing the
 * connection closes every query, and destroying it clears their back pointers. While foreign_ is
 * set, a query buffers the whole ResultTable and walks it with current_ and atEnd_; otherwise
 * every call is passed to its MariaQuery.
 */
#include "db/database_connection.h"

#include <algorithm>
#include <stdexcept>

#include "text/ascii.h"

namespace zrk::db {

DatabaseConnection::~DatabaseConnection() {
    setConnected(false);
    // Clearing the back pointers keeps a query that outlives the connection from erasing itself
    // from a destroyed vector.
    for (DatabaseQuery* query : queries_) query->connection_ = nullptr;
}

void DatabaseConnection::setConnected(bool connected) {
    if (!connected) {
        // Cleared even when already closed, so a cancel that came before the next attempt does not
        // end it.
        giveUp_ = false;
        if (!this->connected()) return;
        for (DatabaseQuery* query : queries_) query->close();
        foreign_.reset();
        maria_.setConnected(false);
        return;
    }
    if (this->connected()) return;
    connecting_ = true;
    // The guard resets connecting_ on every way out, including an exception from either library.
    const struct Connected {
        std::atomic<bool>& flag;
        ~Connected() { flag = false; }
    } attempt{connecting_};
    // The one place a protocol name chooses its client library.
    if (const ForeignDriver* driver = findForeignDriver(settings_.protocol)) {
        // giveUp_ goes along so that cancelStatement() can abandon this attempt.
        foreign_ = openForeignSession(*driver, settings_, giveUp_);
        return;
    }
    if (!isSupportedProtocol(settings_.protocol)) throw std::runtime_error("Requested database driver was not found");
    maria_.configure(settings_);
    maria_.setConnected(true);
}

DatabaseQuery::DatabaseQuery(DatabaseConnection& connection, std::string name)
    : connection_(&connection), name_(name), maria_(connection.maria_, std::move(name)) {
    connection.queries_.push_back(this);
}

DatabaseQuery::~DatabaseQuery() {
    if (connection_ != nullptr) std::erase(connection_->queries_, this);
}

std::runtime_error DatabaseQuery::error(const std::string& message) const {
    return std::runtime_error(name_ + ": " + message);
}

ForeignSession& DatabaseQuery::foreignSession() const {
    if (connection_ == nullptr || !connection_->foreign_) throw error("the database connection is not open");
    return *connection_->foreign_;
}

void DatabaseQuery::open() {
    close();
    // A query whose connection is gone, or that has no foreign session, goes to MariaQuery.
    if (connection_ == nullptr || !connection_->foreign_) {
        maria_.setSql(sql_);
        maria_.open();
        return;
    }
    std::optional<ResultTable> rows = foreignSession().run(sql_);
    if (!rows) throw std::runtime_error("Can not open a Resultset");
    rows_ = std::move(rows);
    current_ = 0;
    // A result with no rows is at its end at once.
    atEnd_ = rows_->rows.empty();
}

void DatabaseQuery::execute() {
    close();
    if (connection_ == nullptr || !connection_->foreign_) {
        maria_.setSql(sql_);
        maria_.execute();
        return;
    }
    foreignSession().run(sql_);  // rows nobody asked for are dropped
}

void DatabaseQuery::close() {
    rows_.reset();
    atEnd_ = true;
    maria_.close();
}

bool DatabaseQuery::eof() const { return rows_ ? atEnd_ : maria_.eof(); }

void DatabaseQuery::next() {
    if (!rows_) {
        maria_.next();
        return;
    }
    if (atEnd_) return;
    // With 3 rows and current_ 2, next() sets atEnd_ and keeps current_ at 2, so field() still
    // reads the last row.
    if (current_ + 1 < rows_->rows.size())
        ++current_;
    else
        atEnd_ = true;
}

std::string DatabaseQuery::field(std::size_t index) const {
    if (!rows_) return maria_.field(index);
    if (index >= rows_->columns.size())
        throw error("field index " + std::to_string(index) + " is out of range (" +
                    std::to_string(rows_->columns.size()) + " fields)");
    // Columns without rows give empty strings, as does a NULL value through value_or.
    if (rows_->rows.empty()) return {};  // an empty result set
    return rows_->rows[current_][index].value_or(std::string());
}

std::string DatabaseQuery::fieldByName(std::string_view name) const {
    if (!rows_) return maria_.fieldByName(name);
    // The first column matching in ASCII case-insensitive comparison wins.
    for (std::size_t i = 0; i < rows_->columns.size(); ++i)
        if (text::equalsIgnoringAsciiCase(rows_->columns[i], name)) return field(i);
    throw error("Field '" + std::string(name) + "' not found");
}

}  // namespace zrk::db
