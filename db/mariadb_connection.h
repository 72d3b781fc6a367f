#pragma once
// The connection and query components over MariaDB Connector/C.
//
// "mysql-4.1" and "mysql-5" reach a server over the network or its local socket;
// "mysqld-5" starts a private server on the data folder for the duration of the
// connection (see private_server.h). Every other protocol name is refused.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "maintenance/connection.h"

struct st_mysql;  // Connector/C's session (MYSQL), kept out of this header

namespace zrk::db {

class MariaQuery;

class MariaConnection final : public Connection {
public:
    MariaConnection();
    ~MariaConnection() override;  // closes, and stops a private server
    MariaConnection(const MariaConnection&) = delete;
    MariaConnection& operator=(const MariaConnection&) = delete;

    void configure(const ConnectionSettings& settings) override;
    void setConnected(bool connected) override;
    bool connected() const override;
    // Safe from any thread: KILL QUERY on a short-lived second session opened
    // with the same settings (for "mysqld-5", on the private server's socket).
    void cancelStatement() override;
    // Safe from any thread, like cancelStatement(): the STATE that
    // information_schema.PROCESSLIST shows for this session, read on a second one.
    std::string statementState() override;
    std::string serverVersion() const override;
    // Found once per session (see server_process.h).
    ServerLocation serverLocation() const override;

private:
    friend class MariaQuery;
    // The open session, or nullptr when closed.
    st_mysql* session() const;
    // The error of the statement that just failed on the session; when the
    // private server died under it, with how it ended and its last log lines.
    std::runtime_error statementError();
    // Queries bound to this connection are closed with it.
    void attach(MariaQuery* query);
    void detach(MariaQuery* query);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class MariaQuery final : public Query {
public:
    explicit MariaQuery(MariaConnection& connection, std::string name = "ZQuery1");
    ~MariaQuery() override;
    MariaQuery(const MariaQuery&) = delete;
    MariaQuery& operator=(const MariaQuery&) = delete;

    void setSql(std::string sql) override;
    void open() override;
    void close() override;
    bool eof() const override;
    void next() override;
    std::string field(std::size_t index) const override;
    std::string fieldByName(std::string_view name) const override;
    void execute() override;

private:
    friend class MariaConnection;
    void connectionGone();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// True for the protocol names this component connects with.
bool isSupportedProtocol(std::string_view protocol);

}  // namespace zrk::db
