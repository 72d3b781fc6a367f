#pragma once
// The connection and query components over MariaDB Connector/C.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/connection.h"

namespace zrk::db {

class MariaConnection final : public Connection {
public:
    MariaConnection();
    ~MariaConnection() override;
    MariaConnection(const MariaConnection&) = delete;
    MariaConnection& operator=(const MariaConnection&) = delete;

    void configure(const ConnectionSettings& settings) override;
    void setConnected(bool connected) override;
    bool connected() const override;

    // The open client handle (a MYSQL*), for the query; throws when closed.
    void* handle() const;

private:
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

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zrk::db
