#include "db/client_handles.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/system.h"

namespace zrk::db {
namespace {

// mysql_init() would initialise the library on first use, but not thread-safely;
// the command line opens connections on several threads.
void initialiseClientLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (mysql_library_init(0, nullptr, nullptr) != 0)
            throw std::runtime_error("MariaDB istemci kitaplığı başlatılamadı");
    });
}

const char* nullWhenEmpty(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// The group of the option file that holds settings for this program alone.
constexpr const char* kOptionGroup = "zrktamir-cli";

void setOption(MYSQL* mysql, mysql_option option, const void* value) {
    if (mysql_optionsv(mysql, option, value) != 0) throw sqlError(mysql);
}

void setFlag(MYSQL* mysql, mysql_option option, bool on) {
    const my_bool value = on ? 1 : 0;
    setOption(mysql, option, &value);
}

// The library ignores an option file it cannot open; an operator who named one
// must hear about it.
void requireReadable(const std::string& file) {
    if (!platform::isReadable(file)) throw std::runtime_error("Seçenek dosyası okunamadı: " + file);
}

// A line of an option file that the library reads back as exactly `value`.
std::string optionLine(const char* key, const std::string& value) {
    if (value.find_first_of("\r\n") != std::string::npos)
        throw std::runtime_error(std::string("--") + key + " bir satır sonu içeremez");
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '\\' || c == '"') quoted += '\\';
        quoted += c;
    }
    return std::string(key) + "=" + quoted + "\"\n";
}

// The library reads the option file inside mysql_real_connect, after the
// options we set, so its TLS lines would beat the command line's. A small
// option file of ours includes the operator's first and repeats the command
// line's TLS settings after it, where they win. Removed when it goes.
class OptionFileWithTls {
public:
    OptionFileWithTls(const std::string& defaultsFile, const TlsSettings& tls) {
        const std::string included = std::filesystem::absolute(defaultsFile).string();
        if (included.find_first_of("\r\n") != std::string::npos || included.back() == ' ' || included.back() == '\t')
            throw std::runtime_error("Seçenek dosyasının yolu kullanılamıyor: " + defaultsFile);
        std::string text = "!include " + included + "\n[" + kOptionGroup + "]\n";
        if (tls.enabled) text += "ssl-enforce=1\n";
        if (!tls.ca.empty()) text += optionLine("ssl-ca", tls.ca);
        if (!tls.cert.empty()) text += optionLine("ssl-cert", tls.cert);
        if (!tls.key.empty()) text += optionLine("ssl-key", tls.key);
        if (tls.verifyServerCert) text += "ssl-verify-server-cert=1\n";

        try {
            file_ = platform::writePrivateTemporaryFile("zrk-options-", ".cnf", text);
            path_ = file_.string();
        } catch (const std::exception&) {
            throw std::runtime_error("Geçici seçenek dosyası yazılamadı");
        }
    }
    ~OptionFileWithTls() {
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
    }
    OptionFileWithTls(const OptionFileWithTls&) = delete;
    OptionFileWithTls& operator=(const OptionFileWithTls&) = delete;

    const std::string& path() const { return path_; }

private:
    std::filesystem::path file_;
    std::string path_;
};

bool anyTlsSetting(const TlsSettings& tls) {
    return tls.enabled || tls.verifyServerCert || !tls.ca.empty() || !tls.cert.empty() || !tls.key.empty();
}

void applyTls(MYSQL* mysql, const TlsSettings& tls) {
    if (!anyTlsSetting(tls)) return;
    // Any TLS setting means TLS or no connection: never a silent fall back to plain text.
    setFlag(mysql, MYSQL_OPT_SSL_ENFORCE, true);
    if (!tls.ca.empty()) setOption(mysql, MYSQL_OPT_SSL_CA, tls.ca.c_str());
    if (!tls.cert.empty()) setOption(mysql, MYSQL_OPT_SSL_CERT, tls.cert.c_str());
    if (!tls.key.empty()) setOption(mysql, MYSQL_OPT_SSL_KEY, tls.key.c_str());
    if (tls.verifyServerCert) setFlag(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, true);
}

// A table held by another session would otherwise stall a statement for the
// server's lock_wait_timeout, a day or more.
void applyLockWaitTimeout(MYSQL* mysql, unsigned seconds) {
    if (seconds == 0) return;
    const std::string command = "SET SESSION lock_wait_timeout = " + std::to_string(seconds);
    setOption(mysql, MYSQL_INIT_COMMAND, command.c_str());
}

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
    refuseClearTextPassword(mysql, anyTlsSetting(endpoint.tls));
    applyLockWaitTimeout(mysql, endpoint.lockWaitTimeoutSeconds);
    applyTls(mysql, endpoint.tls);

    const bool optionFile = !endpoint.defaultsFile.empty();
    std::optional<OptionFileWithTls> withTls;
    if (optionFile) {
        requireReadable(endpoint.defaultsFile);
        if (anyTlsSetting(endpoint.tls)) withTls.emplace(endpoint.defaultsFile, endpoint.tls);
        setOption(mysql, MYSQL_READ_DEFAULT_FILE, withTls ? withTls->path().c_str() : endpoint.defaultsFile.c_str());
        setOption(mysql, MYSQL_READ_DEFAULT_GROUP, kOptionGroup);
    }

    // The library reads the option file inside mysql_real_connect: it overrides
    // the options set here, while the arguments of mysql_real_connect override
    // it. So stored values go in as options and given ones as arguments.
    const ConnectionSettings::Given& given = endpoint.given;
    std::string host = endpoint.host;
    if (!endpoint.socket.empty()) {
        const unsigned protocol = MYSQL_PROTOCOL_SOCKET;
        mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
        host = "localhost";
    } else if (endpoint.port != 0 && (given.port || !optionFile)) {
        // An explicit port means TCP, also for "localhost" (the library would use its socket).
        const unsigned protocol = MYSQL_PROTOCOL_TCP;
        mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    }
    const bool hostGiven = given.hostName || !endpoint.socket.empty();
    if (!hostGiven && !host.empty()) setOption(mysql, MARIADB_OPT_HOST, host.c_str());
    if (!given.port && endpoint.port != 0) setOption(mysql, MARIADB_OPT_PORT, &endpoint.port);
    if (!given.user && !endpoint.user.empty()) setOption(mysql, MARIADB_OPT_USER, endpoint.user.c_str());
    // Set even when empty, so that no MYSQL_PWD from the environment slips in.
    if (!given.password) setOption(mysql, MARIADB_OPT_PASSWORD, endpoint.password.c_str());

    if (mysql_real_connect(mysql, hostGiven ? nullWhenEmpty(host) : nullptr,
                           given.user ? endpoint.user.c_str() : nullptr,
                           given.password ? endpoint.password.c_str() : nullptr, nullWhenEmpty(endpoint.database),
                           given.port ? endpoint.port : 0, nullWhenEmpty(endpoint.socket),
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
