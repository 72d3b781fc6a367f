/*
 * Lists the databases the account sees through SHOW DATABASES, keeping the server's order and
 * dropping the server's own schemas.
 */
#include "cli/databases.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace zrk::cli {
namespace {

constexpr std::array<std::string_view, 3> kServerSchemas{"information_schema", "performance_schema", "sys"};

}  // namespace

std::vector<std::string> listDatabases(Query& query) {
    std::vector<std::string> databases;
    query.setSql("SHOW DATABASES");
    query.open();
    for (; !query.eof(); query.next()) {
        std::string name = query.field(0);
        // An exact, case-sensitive comparison, so a differently cased name is kept.
        if (std::find(kServerSchemas.begin(), kServerSchemas.end(), name) == kServerSchemas.end())
            databases.push_back(std::move(name));
    }
    query.close();
    return databases;
}

}  // namespace zrk::cli
