#pragma once
// Owning handles and the connect routine shared by the connection and the
// query. Internal to db/: it brings in the Connector/C header.

#include <mysql.h>

#include "maintenance/connection.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace zrk::db {

struct ClientCloser {
    void operator()(MYSQL* mysql) const noexcept { mysql_close(mysql); }
};
using ClientHandle = std::unique_ptr<MYSQL, ClientCloser>;

struct ResultFreer {
    void operator()(MYSQL_RES* result) const noexcept { mysql_free_result(result); }
};
using ResultHandle = std::unique_ptr<MYSQL_RES, ResultFreer>;

// Without it the library waits forever on a host that accepts but never answers.
inline constexpr unsigned kConnectTimeoutSeconds = 10;

// Where and as whom to connect. A non-empty `socket` means that Unix socket only;
// otherwise a non-zero `port` forces TCP and zero leaves the driver's default.
struct ClientEndpoint {
    std::string host;
    unsigned port = 0;
    std::string socket;
    std::string user;
    std::string password;
    std::string database;  // empty: none selected

    // An option file that the client library reads ([client], [zrktamir-cli]).
    // Its values override host, port, user and password unless `given` says
    // the operator gave them; then a port no longer forces TCP by itself
    // (the option file may choose its socket), unless the port was given.
    std::string defaultsFile;
    ConnectionSettings::Given given;
    TlsSettings tls;
    unsigned lockWaitTimeoutSeconds = 0;  // 0: the server's own value
};

// Opens a utf8mb4 session; without TLS it never gives the password away in
// clear text, whatever the server asks. Throws "SQL Error: <client library's
// message>", or names an option file that cannot be read.
ClientHandle openClient(const ClientEndpoint& endpoint);

// "SQL Error: " and the session's last error text.
std::runtime_error sqlError(MYSQL* mysql);

// Reads and frees every result after the current one, so the session accepts
// the next statement. Throws sqlError when a later result is an error.
void discardPendingResults(MYSQL* mysql);

}  // namespace zrk::db
