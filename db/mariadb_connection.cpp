#include "db/mariadb_connection.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "db/client_handles.h"
#include "db/host_port.h"
#include "db/private_server.h"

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

struct MariaConnection::Impl {
    ConnectionSettings settings;
    std::unique_ptr<PrivateServer> server;  // declared first: outlives the session on it
    ClientHandle client;
    std::vector<MariaQuery*> queries;

    void open() {
        if (isNetworkProtocol(settings.protocol)) {
            const HostAndPort target = splitHostAndPort(settings.host);
            client = openClient({target.host, target.port, {}, settings.user, settings.password, settings.database});
        } else if (settings.protocol == kDataFolderProtocol) {
            // Host, user and password play no part: the server is ours, without grant tables.
            PrivateServerOptions options;
            options.dataDir = settings.dataDir;
            auto started = std::make_unique<PrivateServer>(options);
            client = openClient({{}, 0, started->socketPath().string(), "root", {}, settings.database});
            server = std::move(started);
        } else {
            throw std::runtime_error("Requested database driver was not found");
        }
    }

    void close() noexcept {
        for (MariaQuery* query : queries) query->close();
        bool shutdownRequested = false;
        if (server && client) {
            // A clean shutdown through the session; stop() falls back to signals.
            static constexpr std::string_view kShutdown = "SHUTDOWN";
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

MariaConnection::~MariaConnection() {
    impl_->close();
    for (MariaQuery* query : impl_->queries) query->connectionGone();
}

void MariaConnection::configure(const ConnectionSettings& settings) { impl_->settings = settings; }

void MariaConnection::setConnected(bool connected) {
    if (connected == this->connected()) return;
    if (connected)
        impl_->open();
    else
        impl_->close();
}

bool MariaConnection::connected() const { return impl_->client != nullptr; }

st_mysql* MariaConnection::session() const { return impl_->client.get(); }

void MariaConnection::attach(MariaQuery* query) { impl_->queries.push_back(query); }

void MariaConnection::detach(MariaQuery* query) { std::erase(impl_->queries, query); }

}  // namespace zrk::db
