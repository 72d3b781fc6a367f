#pragma once
// The connection and query components the dialog and the CLI use: the
// protocol name picks the client library. The MySQL names go to MariaDB
// Connector/C (mariadb_connection.h); "sqlite-3", "firebird-1.5",
// "interbase-6", "mssql", "sybase" and "oracle-9i" to their vendors' client
// libraries, loaded at run time (foreign_session.h). Every other name fails
// with "Requested database driver was not found".

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/foreign_session.h"
#include "db/mariadb_connection.h"

namespace zrk::db {

class DatabaseQuery;

class DatabaseConnection final : public Connection {
public:
    DatabaseConnection() = default;
    ~DatabaseConnection() override;
    DatabaseConnection(const DatabaseConnection&) = delete;
    DatabaseConnection& operator=(const DatabaseConnection&) = delete;

    void configure(const ConnectionSettings& settings) override { settings_ = settings; }
    void setConnected(bool connected) override;
    bool connected() const override { return foreign_ != nullptr || maria_.connected(); }
    // Cuts a MySQL statement short, or abandons a connection attempt to
    // another database; the other databases' statements run to their end.
    void cancelStatement() override {
        giveUp_ = true;
        // A MySQL connection being made has no statement to cut: a KILL QUERY
        // would reach the session's first statement instead.
        if (!connecting_) maria_.cancelStatement();
    }
    bool runsMysqlStatements() const override { return findForeignDriver(settings_.protocol) == nullptr; }
    // A MySQL statement's state; the other databases' are not known.
    std::string statementState() override { return maria_.statementState(); }
    std::string connectionNote() const override { return foreign_ ? foreign_->note() : std::string(); }
    std::string serverVersion() const override { return foreign_ ? std::string() : maria_.serverVersion(); }
    ServerLocation serverLocation() const override { return foreign_ ? ServerLocation{} : maria_.serverLocation(); }

private:
    friend class DatabaseQuery;
    ConnectionSettings settings_;
    MariaConnection maria_;
    std::unique_ptr<ForeignSession> foreign_;  // set while connected through another library
    // Set by cancelStatement(); cleared when the connection is closed, so a
    // request that comes just before an attempt starts still ends it.
    std::atomic<bool> giveUp_{false};
    std::atomic<bool> connecting_{false};
    std::vector<DatabaseQuery*> queries_;
};

class DatabaseQuery final : public Query {
public:
    explicit DatabaseQuery(DatabaseConnection& connection, std::string name = "ZQuery1");
    ~DatabaseQuery() override;
    DatabaseQuery(const DatabaseQuery&) = delete;
    DatabaseQuery& operator=(const DatabaseQuery&) = delete;

    void setSql(std::string sql) override { sql_ = std::move(sql); }
    void open() override;
    void close() override;
    bool eof() const override;
    void next() override;
    std::string field(std::size_t index) const override;
    std::string fieldByName(std::string_view name) const override;
    void execute() override;

private:
    friend class DatabaseConnection;
    ForeignSession& foreignSession() const;
    std::runtime_error error(const std::string& message) const;

    DatabaseConnection* connection_;
    std::string name_;
    std::string sql_;
    MariaQuery maria_;
    // Another library's rows; the current row is kept after the last next(),
    // as the MySQL query keeps it.
    std::optional<ResultTable> rows_;
    std::size_t current_ = 0;
    bool atEnd_ = true;
};

}  // namespace zrk::db
