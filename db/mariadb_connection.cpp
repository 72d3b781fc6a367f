/*
 * Keeps one MySQL client session for MariaConnection: over the network for mysql-4.1 and mysql-5,
 * or, for mysqld-5, to a private server started on the data folder and reached through its socket.
 * Impl holds the settings given by configure, the server, the client handle, the attached queries,
 * and, under a mutex, what another thread needs to reach the session's server thread. setConnected
 * opens or closes the session. cancelStatement and statementState open a second connection to the
 * same endpoint, so they can work while a statement is running.
 */
#include "db/mariadb_connection.h"

#include <errmsg.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "db/client_handles.h"
#include "db/host_port.h"
#include "db/private_server.h"
#include "db/server_process.h"

namespace zrk::db {
namespace {

constexpr std::string_view kNetworkProtocols[] = {"mysql-4.1", "mysql-5"};
// Once an embedded server library; here a private server on the data folder.
constexpr std::string_view kDataFolderProtocol = "mysqld-5";

bool isNetworkProtocol(std::string_view protocol) {
    return std::find(std::begin(kNetworkProtocols), std::end(kNetworkProtocols), protocol) !=
           std::end(kNetworkProtocols);
}

}  // namespace

bool isSupportedProtocol(std::string_view protocol) {
    return isNetworkProtocol(protocol) || protocol == kDataFolderProtocol;
}

// What another thread needs to cut short the statement of an open session.
struct KillTarget {
    ClientEndpoint endpoint;
    unsigned long threadId = 0;
    pid_t serverPid = 0;  // the private server the session must lead to; 0 for the network protocols
};

struct MariaConnection::Impl {
    ConnectionSettings settings;
    std::unique_ptr<PrivateServer> server;  // declared first: outlives the session on it
    ClientHandle client;
    std::vector<MariaQuery*> queries;
    mutable std::mutex killMutex;
    std::optional<KillTarget> killTarget;  // guarded by killMutex; set while connected
    mutable std::optional<ServerLocation> location;  // of the open session, once asked

    // Builds the endpoint first so the same values can be kept in killTarget; if openClient
    // throws, client and server stay empty.
    void open() {
        ClientEndpoint endpoint;
        if (isNetworkProtocol(settings.protocol)) {
            // A malformed host field throws here, before any connection is attempted.
            const HostAndPort target = splitHostAndPort(settings.host);
            endpoint.host = target.host;
            endpoint.port = target.port;
            endpoint.socket = settings.socket;
            endpoint.user = settings.user;
            endpoint.password = settings.password;
            endpoint.database = settings.database;
            endpoint.defaultsFile = settings.defaultsFile;
            endpoint.given = settings.given;
            endpoint.tls = settings.tls;
            endpoint.lockWaitTimeoutSeconds = settings.lockWaitTimeoutSeconds;
            client = openClient(endpoint);
        } else if (settings.protocol == kDataFolderProtocol) {
            // Host, user and password play no part: the server is ours, without grant tables.
            PrivateServerOptions options;
            options.dataDir = settings.dataDir;
            // The server is held in a local until the session on it is checked; only then do
            // client and server take it over.
            auto started = std::make_unique<PrivateServer>(options);
            endpoint.socket = started->socketPath().string();
            endpoint.user = "root";
            endpoint.database = settings.database;
            endpoint.lockWaitTimeoutSeconds = settings.lockWaitTimeoutSeconds;
            ClientHandle opened = openClient(endpoint);
            started->requireServes(static_cast<int>(mysql_get_socket(opened.get())));
            client = std::move(opened);
            server = std::move(started);
        } else {
            throw std::runtime_error("Requested database driver was not found");
        }
        // Set under the lock because cancelStatement and statementState copy killTarget from other
        // threads.
        const std::lock_guard lock(killMutex);
        // mysql_thread_id is the server's id for this session, used by KILL QUERY and by the
        // PROCESSLIST lookup.
        killTarget = KillTarget{endpoint, mysql_thread_id(client.get()), server ? server->pid() : 0};
    }

    // Clears killTarget first so other threads stop reaching this session, then closes the
    // queries, the client and, last, the server.
    void close() noexcept {
        location.reset();
        {
            const std::lock_guard lock(killMutex);
            killTarget.reset();
        }
        for (MariaQuery* query : queries) query->close();
        bool shutdownRequested = false;
        if (server && client) {
            // A clean shutdown through the session; stop() falls back to signals.
            static constexpr std::string_view kShutdown = "SHUTDOWN";
            // Zero means the server accepted SHUTDOWN; stop is told so and can wait for the server
            // instead of signalling it.
            shutdownRequested = mysql_real_query(client.get(), kShutdown.data(), kShutdown.size()) == 0;
        }
        client.reset();
        if (server) {
            server->stop(shutdownRequested);
            server.reset();
        }
    }
};

MariaConnection::MariaConnection() : impl_(std::make_unique<Impl>()) {}

// close runs first so the queries are closed while the session still exists; then each query is
// told the connection is gone.
MariaConnection::~MariaConnection() {
    impl_->close();
    for (MariaQuery* query : impl_->queries) query->connectionGone();
}

void MariaConnection::configure(const ConnectionSettings& settings) { impl_->settings = settings; }

void MariaConnection::setConnected(bool connected) {
    // Asking for the current state does nothing, so a second open neither reconnects nor starts
    // another server.
    if (connected == this->connected()) return;
    if (connected)
        impl_->open();
    else
        impl_->close();
}

bool MariaConnection::connected() const { return impl_->client != nullptr; }

st_mysql* MariaConnection::session() const { return impl_->client.get(); }

// Works on a copy taken under the lock, so the lock is not held across the network round trip and
// close is not blocked.
void MariaConnection::cancelStatement() {
    std::optional<KillTarget> target;
    {
        const std::lock_guard lock(impl_->killMutex);
        target = impl_->killTarget;
    }
    if (!target) return;
    try {
        const ClientHandle killer = openClient(target->endpoint);
        // For a private server, the new connection's socket must lead to that server's process;
        // otherwise nothing is sent.
        if (target->serverPid != 0 && !socketLeadsTo(static_cast<int>(mysql_get_socket(killer.get())), target->serverPid)) return;
        const std::string kill = "KILL QUERY " + std::to_string(target->threadId);
        mysql_real_query(killer.get(), kill.data(), static_cast<unsigned long>(kill.size()));
    } catch (const std::exception&) {
        // Cannot be done now (the server went, too many connections): the statement runs to its end.
    }
}

std::string MariaConnection::statementState() {
    std::optional<KillTarget> target;
    {
        const std::lock_guard lock(impl_->killMutex);
        target = impl_->killTarget;
    }
    if (!target) return {};
    try {
        const ClientHandle observer = openClient(target->endpoint);
        if (target->serverPid != 0 && !socketLeadsTo(static_cast<int>(mysql_get_socket(observer.get())), target->serverPid)) return {};
        const std::string query =
            "SELECT STATE FROM information_schema.PROCESSLIST WHERE ID = " + std::to_string(target->threadId);
        if (mysql_real_query(observer.get(), query.data(), static_cast<unsigned long>(query.size())) != 0) return {};
        const ResultHandle result(mysql_store_result(observer.get()));
        if (!result) return {};
        MYSQL_ROW row = mysql_fetch_row(result.get());
        // With no row (the id has left the list) or a NULL STATE, the result is empty text.
        return row != nullptr && row[0] != nullptr ? row[0] : "";
    } catch (const std::exception&) {
        return {};  // the server went, too many connections: nothing known
    }
}

std::string MariaConnection::serverVersion() const {
    if (!impl_->client) return {};
    const char* version = mysql_get_server_info(impl_->client.get());
    return version != nullptr ? version : "";
}

// Cached until close: a private server gives its own pid, and any other server is located from the
// session's socket.
ServerLocation MariaConnection::serverLocation() const {
    if (!impl_->client) return {};
    if (!impl_->location) {
        impl_->location = impl_->server ? ServerLocation{ServerLocation::Where::ThisMachine, static_cast<int>(impl_->server->pid())}
                                        : locateServer(static_cast<int>(mysql_get_socket(impl_->client.get())));
    }
    return *impl_->location;
}

std::runtime_error MariaConnection::statementError() {
    MYSQL* mysql = impl_->client.get();
    std::runtime_error error = sqlError(mysql);
    const unsigned code = mysql_errno(mysql);
    // Only for a private server and the two lost-connection codes does this wait up to five
    // seconds for the server's end report and append it.
    if (impl_->server && (code == CR_SERVER_LOST || code == CR_SERVER_GONE_ERROR)) {
        // A server that crashed closes its sockets a moment before it is gone.
        const std::string report = impl_->server->endReport(std::chrono::seconds(5));
        if (!report.empty()) return std::runtime_error(std::string(error.what()) + "\n" + report);
    }
    return error;
}

// Raw pointers: each query must be detached before it is destroyed, since close and the destructor
// call through them.
void MariaConnection::attach(MariaQuery* query) { impl_->queries.push_back(query); }

// std::erase removes every occurrence of the pointer.
void MariaConnection::detach(MariaQuery* query) { std::erase(impl_->queries, query); }

}  // namespace zrk::db
