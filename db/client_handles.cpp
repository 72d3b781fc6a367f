#include "db/client_handles.h"

#include <mutex>

namespace zrk::db {
namespace {

// mysql_init() would initialise the library on first use, but not thread-safely;
// the command line opens connections on several threads.
void initialiseClientLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (mysql_library_init(0, nullptr, nullptr) != 0)
            throw std::runtime_error("The MariaDB client library could not be initialised");
    });
}

const char* nullWhenEmpty(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// Without TLS a server, or whoever stands in its place, may ask for the
// password in clear text (mysql_clear_password, the PAM dialog): only the
// methods that never send it are allowed then.
void refuseClearTextPassword(MYSQL* mysql, bool tls) {
    if (tls) return;
    mysql_optionsv(mysql, MARIADB_OPT_RESTRICTED_AUTH,
                   "mysql_native_password,client_ed25519,caching_sha2_password,sha256_password");
}

}  // namespace

std::runtime_error sqlError(MYSQL* mysql) {
    return std::runtime_error(std::string("SQL Error: ") + mysql_error(mysql));
}

ClientHandle openClient(const ClientEndpoint& endpoint) {
    initialiseClientLibrary();
    ClientHandle client(mysql_init(nullptr));
    if (!client) throw std::runtime_error("SQL Error: out of memory");
    MYSQL* mysql = client.get();

    mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const unsigned connectTimeout = kConnectTimeoutSeconds;
    mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    // The tool never loads local files; do not let a server ask for one.
    const unsigned noLocalInfile = 0;
    mysql_optionsv(mysql, MYSQL_OPT_LOCAL_INFILE, &noLocalInfile);
    refuseClearTextPassword(mysql, endpoint.tls.enabled);

    std::string host = endpoint.host;
    if (!endpoint.socket.empty()) {
        const unsigned protocol = MYSQL_PROTOCOL_SOCKET;
        mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
        host = "localhost";
    } else if (endpoint.port != 0) {
        // An explicit port means TCP, also for "localhost" (the library would use its socket).
        const unsigned protocol = MYSQL_PROTOCOL_TCP;
        mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    }

    if (mysql_real_connect(mysql, nullWhenEmpty(host), endpoint.user.c_str(), endpoint.password.c_str(),
                           nullWhenEmpty(endpoint.database), endpoint.port, nullWhenEmpty(endpoint.socket),
                           CLIENT_MULTI_RESULTS) == nullptr)
        throw sqlError(mysql);
    return client;
}

void discardPendingResults(MYSQL* mysql) {
    for (;;) {
        const int status = mysql_next_result(mysql);
        if (status < 0) return;
        if (status > 0) throw sqlError(mysql);
        ResultHandle discarded(mysql_store_result(mysql));
    }
}

}  // namespace zrk::db
