#pragma once
// Which databases a run works on.

#include <string>
#include <vector>

#include "maintenance/connection.h"

namespace zrk::cli {

// Every database the account can see, in the server's order, without the
// server's own information_schema, performance_schema and sys.
std::vector<std::string> listDatabases(Query& query);

}  // namespace zrk::cli
