#pragma once
// What the maintenance core needs of a database connection and its query.
// The real implementation lives in db/; tests use a scripted fake.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zrk {

// The protocol names the dialog offers, in their fixed order. The connection
// backs all but "mysql-3.23", "mysql-4.0" and "postgresql-7.4"; it matches
// names exactly. The passes' statements are MySQL's.
const std::vector<std::string>& protocolNames();
inline constexpr const char* kDefaultProtocol = "mysql-5";

inline constexpr unsigned kDefaultLockWaitTimeoutSeconds = 60;
// The error of a connection attempt that a stop request abandoned.
inline constexpr const char* kConnectStopped = "Bağlantı denemesi durduruldu.";

struct TlsSettings {
    bool enabled = false;
    std::string ca;
    std::string cert;
    std::string key;
    bool verifyServerCert = false;
    bool operator==(const TlsSettings&) const = default;
};

// The five fields a database action takes from the operator at the moment it
// starts, plus the data folder that the "mysqld-5" protocol opens directly.
struct ConnectionSettings {
    std::string protocol;
    std::string host;      // may carry ":port" ("db.example:3307", "[::1]:3307")
    std::string database;
    std::string user;
    std::string password;
    std::string dataDir;   // DB_YOLU; used only by "mysqld-5"

    // Session settings of every connection we open. The server's own
    // lock_wait_timeout is a day or more: a table held by another session
    // would stall the pass that long. 0 leaves the server's value.
    unsigned lockWaitTimeoutSeconds = kDefaultLockWaitTimeoutSeconds;
    std::string socket;        // local socket path for the network protocols
    std::string defaultsFile;  // an option file the client library reads ([client] and [zrktamir-cli])
    TlsSettings tls;

    // Which of host (its name, its port), user and password the operator gave
    // for this run, as opposed to stored settings. An option file overrides
    // the stored ones only. Without an option file it makes no difference.
    struct Given {
        bool hostName = false;
        bool port = false;
        bool user = false;
        bool password = false;
        bool operator==(const Given&) const = default;
    };
    Given given;
};

// Where the server of an open session runs, as far as this machine can see.
struct ServerLocation {
    enum class Where {
        Unknown,      // cannot tell (not connected, no permission to see the server's process)
        ThisMachine,  // `pid` is the server's process on this machine
        Elsewhere,    // the other end of the session is no process of this machine
    };
    Where where = Where::Unknown;
    int pid = 0;
};

class Connection {
public:
    virtual ~Connection() = default;
    // Takes effect at the next connect.
    virtual void configure(const ConnectionSettings& settings) = 0;
    // true opens a connection with the configured settings (throws std::runtime_error
    // with the driver's message on failure); false closes it and does nothing when closed.
    virtual void setConnected(bool connected) = 0;
    virtual bool connected() const = 0;

    // Cuts short the statement this connection is running (KILL QUERY from a
    // second connection), or the connection attempt under way where it can
    // be abandoned. Called from another thread while the owner waits; does
    // nothing when neither runs or it cannot be done.
    virtual void cancelStatement() {}
    // What the server says the running statement is doing ("Waiting for table
    // metadata lock"...), asked like cancelStatement() from another thread;
    // empty when nothing runs or it cannot be known.
    virtual std::string statementState() { return {}; }
    // What the operator should know of the open connection ("opened
    // read-only"), shown after the connection test's success; empty: nothing.
    virtual std::string connectionNote() const { return {}; }
    // Whether the protocol's database understands the passes' MySQL statements.
    virtual bool runsMysqlStatements() const { return true; }
    // The server's version string once connected; empty when unknown.
    virtual std::string serverVersion() const { return {}; }
    // The process at the other end of the open session: found through the
    // session's own socket, so a name or a path the server reports can never
    // make another machine's server look like this machine's.
    virtual ServerLocation serverLocation() const { return {}; }
};

// A statement and the result set it returned. Errors are std::runtime_error.
class Query {
public:
    virtual ~Query() = default;
    virtual void setSql(std::string sql) = 0;
    // Runs the statement; a statement that returns no result set fails with
    // "Can not open a Resultset".
    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool eof() const = 0;
    virtual void next() = 0;
    virtual std::string field(std::size_t index) const = 0;
    // Case-insensitive; a missing name fails with "<name>: Field '<field>' not found".
    virtual std::string fieldByName(std::string_view name) const = 0;
    // Runs a statement that returns no result set ("FLUSH TABLES ..."). The
    // default suits queries whose open() accepts such statements.
    virtual void execute() {
        open();
        close();
    }
};

}  // namespace zrk
