/*
 * Returns the fixed list of protocol names, built once on first call and shared by reference
 * afterwards.
 */
#include "maintenance/connection.h"

namespace zrk {

const std::vector<std::string>& protocolNames() {
    static const std::vector<std::string> names = {
        "mysql-3.23", "mysql-4.0", "mysql-4.1",   "mysql-5",      "mysqld-5", "postgresql-7.4",
        "mssql",      "sybase",    "interbase-6", "firebird-1.5", "sqlite-3", "oracle-9i",
    };
    return names;
}

}  // namespace zrk
