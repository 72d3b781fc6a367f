#pragma once
// The connections of a run: the db component, with a failure to connect told
// apart from other errors (it is reported as the dialog's test reports it)
// and the server's version noted for the report.

#include <mutex>
#include <stdexcept>
#include <string>

#include "db/database_connection.h"
#include "maintenance/parallel_pass.h"

namespace zrk::cli {

// The connection could not be made; what() is the driver's reason.
class ConnectFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The version of the server the run's connections reached. Any thread.
class ServerNote {
public:
    void note(const std::string& version);
    std::string version() const;

private:
    mutable std::mutex mutex_;
    std::string version_;
};

class RunConnection final : public Connection {
public:
    explicit RunConnection(ServerNote& note) : note_(note) {}

    void configure(const ConnectionSettings& settings) override { inner_.configure(settings); }
    // Throws ConnectFailure when connecting fails.
    void setConnected(bool connected) override;
    bool connected() const override { return inner_.connected(); }
    void cancelStatement() override { inner_.cancelStatement(); }
    std::string connectionNote() const override { return inner_.connectionNote(); }
    bool runsMysqlStatements() const override { return inner_.runsMysqlStatements(); }
    std::string serverVersion() const override { return inner_.serverVersion(); }
    ServerLocation serverLocation() const override { return inner_.serverLocation(); }

    // For the query that runs on this connection.
    db::DatabaseConnection& component() { return inner_; }

private:
    db::DatabaseConnection inner_;
    ServerNote& note_;
};

// A RunConnection and its query, for the passes over several connections.
Session makeRunSession(ServerNote& note);

}  // namespace zrk::cli
