/*
 * Maps each foreign protocol name to the client library file names to try, the function that opens
 * its session, the Turkish sentence that heads its failed-connection errors, and what its bound
 * waits for. The table is built once, on the first call, in function-local statics, so the
 * returned reference and the pointers from findForeignDriver stay valid for the rest of the
 * program. openForeignSession calls an entry's open with its library list and uses whatFailed and
 * awaited when the attempt fails.
 */
#include "db/foreign_session.h"

namespace zrk::db {
namespace {

// Ignores the settings: a SQLite database is always a file, so it is opened, never connected to.
std::string sqliteFailed(const ConnectionSettings&) { return "SQLite veritabanı açılamadı"; }
// No host: a local file through the embedded engine.
std::string firebirdFailed(const ConnectionSettings& settings) {
    return settings.host.empty() ? "Firebird veritabanı açılamadı" : "Firebird sunucusuna bağlanılamadı";
}
// Makes the same choice as firebirdFailed for interbase-6, which may end up loading a Firebird
// client.
std::string interbaseFailed(const ConnectionSettings& settings) {
    return settings.host.empty() ? "InterBase veritabanı açılamadı" : "InterBase sunucusuna bağlanılamadı";
}
// These drivers always name a server, so the settings play no part in the sentence.
std::string mssqlFailed(const ConnectionSettings&) { return "SQL Server sunucusuna bağlanılamadı"; }
std::string sybaseFailed(const ConnectionSettings&) { return "Sybase sunucusuna bağlanılamadı"; }
std::string oracleFailed(const ConnectionSettings&) { return "Oracle veritabanına bağlanılamadı"; }

}  // namespace

const std::vector<ForeignDriver>& foreignDrivers() {
    // Debian's file names. Firebird's client speaks InterBase 6's protocol, so
    // "interbase-6" falls back to it when no InterBase client is installed.
    static const std::vector<std::string> firebird = {"libfbclient.so.2", "libfbclient.so", "libfbembed.so.2.5",
                                                      "libfbembed.so"};
    // Built by a lambda so that InterBase's own names are tried first and Firebird's four follow,
    // six names in all; firebird is already initialized because its definition runs first.
    static const std::vector<std::string> interbase = [] {
        std::vector<std::string> names = {"libgds.so.0", "libgds.so"};
        names.insert(names.end(), firebird.begin(), firebird.end());
        return names;
    }();
    // Shared by mssql and sybase, whose entries differ only in their protocol and their error
    // sentence.
    static const std::vector<std::string> freetds = {"libsybdb.so.5", "libsybdb.so"};
    static const std::vector<ForeignDriver> drivers = {
        {"mssql", freetds, openTdsSession, mssqlFailed, "bağlantı"},
        {"sybase", freetds, openTdsSession, sybaseFailed, "bağlantı"},
        {"interbase-6", interbase, openFirebirdSession, interbaseFailed, "bağlantı"},
        {"firebird-1.5", firebird, openFirebirdSession, firebirdFailed, "bağlantı"},
        // A file another process holds locked is waited for, up to the bound.
        {"sqlite-3", {"libsqlite3.so.0", "libsqlite3.so"}, openSqliteSession, sqliteFailed, "kilit"},
        {"oracle-9i",
         {"libclntsh.so", "libclntsh.so.23.1", "libclntsh.so.21.1", "libclntsh.so.19.1", "libclntsh.so.18.1",
          "libclntsh.so.12.1", "libclntsh.so.11.1", "libclntsh.so.10.1", "libclntsh.so.9.0"},
         openOracleSession, oracleFailed, "bağlantı"},
    };
    return drivers;
}

// A linear scan with an exact, case-sensitive comparison: "SQLite-3" finds nothing and gives
// nullptr.
const ForeignDriver* findForeignDriver(std::string_view protocol) {
    for (const ForeignDriver& driver : foreignDrivers())
        if (driver.protocol == protocol) return &driver;
    return nullptr;
}

}  // namespace zrk::db
