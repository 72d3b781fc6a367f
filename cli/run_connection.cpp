/*
 * Wraps the db component's connection so that a failed connect surfaces as ConnectFailure and the
 * server version of each successful connect is recorded in a ServerNote shared by the run's
 * sessions.
 */
#include "cli/run_connection.h"

#include <memory>

namespace zrk::cli {

// Only the first non-empty version is kept: later connections, even to a server reporting another
// version, leave it unchanged.
void ServerNote::note(const std::string& version) {
    std::lock_guard lock(mutex_);
    if (version_.empty()) version_ = version;
}

std::string ServerNote::version() const {
    std::lock_guard lock(mutex_);
    return version_;
}

void RunConnection::setConnected(bool connected) {
    if (!connected) {
        inner_.setConnected(false);
        return;
    }
    try {
        inner_.setConnected(true);
    } catch (const std::exception& error) {
        // Rethrown as ConnectFailure so callers can tell a failed connect from errors raised later
        // by statements.
        throw ConnectFailure(error.what());
    }
    // Reached only after a successful connect, so a failed attempt records nothing.
    note_.note(inner_.serverVersion());
}

Session makeRunSession(ServerNote& note) {
    auto connection = std::make_unique<RunConnection>(note);
    // The query holds the connection's inner component; moving the unique_ptr into Session keeps
    // the object at the same address, so that reference stays valid.
    auto query = std::make_unique<db::DatabaseQuery>(connection->component());
    return Session{std::move(connection), std::move(query)};
}

}  // namespace zrk::cli
