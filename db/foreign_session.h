#pragma once
// The other databases' client libraries (SQLite, Firebird/InterBase, FreeTDS
// for Microsoft SQL Server and Sybase, Oracle's OCI), each loaded at run time.
// A session runs a statement and hands back its rows as text; the connection
// component (database_connection.h) turns that into a Query.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/connection.h"

namespace zrk::db {

// The rows of a statement's first result set, each value as text or NULL.
struct ResultTable {
    std::vector<std::string> columns;
    std::vector<std::vector<std::optional<std::string>>> rows;
};

// One open session; closed when destroyed. Errors are std::runtime_error
// "SQL Error: " and the library's own message.
class ForeignSession {
public:
    virtual ~ForeignSession() = default;
    // Runs `sql`; its result set, or nullopt for a statement that returns none.
    virtual std::optional<ResultTable> run(const std::string& sql) = 0;
    // What the operator should know of how the session was opened, or empty.
    virtual std::string note() const { return {}; }
};

using SessionOpener =
    std::function<std::unique_ptr<ForeignSession>(const ConnectionSettings&, const std::vector<std::string>& libraries)>;

// A protocol name backed by another database's client library.
struct ForeignDriver {
    std::string_view protocol;
    std::vector<std::string> libraries;  // file names tried in this order
    SessionOpener open;
    // The Turkish sentence put before the library's own words when the
    // session cannot be opened ("Firebird sunucusuna bağlanılamadı").
    std::string (*whatFailed)(const ConnectionSettings&);
    // What the library waits for within the lock-wait bound ("bağlantı", "kilit").
    std::string_view awaited;
};

// "sqlite-3", "firebird-1.5", "interbase-6", "mssql", "sybase", "oracle-9i".
const std::vector<ForeignDriver>& foreignDrivers();
// The driver of `protocol` (matched exactly), or nullptr.
const ForeignDriver* findForeignDriver(std::string_view protocol);

// Opens `driver`'s session on a thread of its own under the C locale
// (client_thread.h). The attempt is bounded by the lock-wait setting (the
// library's own bound, and ours a little later for a library that overruns
// it), and abandoned as soon as `giveUp` is set. Its errors say what failed
// in Turkish, which bound was hit, then the library's words.
std::unique_ptr<ForeignSession> openForeignSession(const ForeignDriver& driver, const ConnectionSettings& settings,
                                                   const std::atomic<bool>& giveUp);

// The seconds a connection attempt may wait: the lock-wait setting, or its default when 0.
unsigned connectBoundSeconds(const ConnectionSettings& settings);

// The families. Each loads the first of `libraries` that exists.
std::unique_ptr<ForeignSession> openSqliteSession(const ConnectionSettings&, const std::vector<std::string>& libraries);
std::unique_ptr<ForeignSession> openFirebirdSession(const ConnectionSettings&, const std::vector<std::string>& libraries);
std::unique_ptr<ForeignSession> openTdsSession(const ConnectionSettings&, const std::vector<std::string>& libraries);
std::unique_ptr<ForeignSession> openOracleSession(const ConnectionSettings&, const std::vector<std::string>& libraries);

}  // namespace zrk::db
