#include "db/foreign_session.h"

namespace zrk::db {

const std::vector<ForeignDriver>& foreignDrivers() {
    // Debian's file names. Firebird's client speaks InterBase 6's protocol, so
    // "interbase-6" falls back to it when no InterBase client is installed.
    static const std::vector<std::string> firebird = {"libfbclient.so.2", "libfbclient.so", "libfbembed.so.2.5",
                                                      "libfbembed.so"};
    static const std::vector<std::string> interbase = [] {
        std::vector<std::string> names = {"libgds.so.0", "libgds.so"};
        names.insert(names.end(), firebird.begin(), firebird.end());
        return names;
    }();
    static const std::vector<std::string> freetds = {"libsybdb.so.5", "libsybdb.so"};
    static const std::vector<ForeignDriver> drivers = {
        {"mssql", freetds, openTdsSession},
        {"sybase", freetds, openTdsSession},
        {"interbase-6", interbase, openFirebirdSession},
        {"firebird-1.5", firebird, openFirebirdSession},
        {"sqlite-3", {"libsqlite3.so.0", "libsqlite3.so"}, openSqliteSession},
        {"oracle-9i",
         {"libclntsh.so", "libclntsh.so.23.1", "libclntsh.so.21.1", "libclntsh.so.19.1", "libclntsh.so.18.1",
          "libclntsh.so.12.1", "libclntsh.so.11.1", "libclntsh.so.10.1", "libclntsh.so.9.0"},
         openOracleSession},
    };
    return drivers;
}

const ForeignDriver* findForeignDriver(std::string_view protocol) {
    for (const ForeignDriver& driver : foreignDrivers())
        if (driver.protocol == protocol) return &driver;
    return nullptr;
}

}  // namespace zrk::db
