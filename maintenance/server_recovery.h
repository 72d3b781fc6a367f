#pragma once
// Reading what OPTIMIZE and ANALYZE answer for a table the server found
// damaged as it opened it. The server's automatic recovery
// (myisam_recover_options, aria_recover_options) may then have repaired the
// table without a copy, or given up and left it crashed; only its own words
// and the copy of the data file it names tell which.

#include <string>
#include <vector>

#include "maintenance/passes.h"
#include "maintenance/report.h"

namespace zrk {

// What a table that OPTIMIZE or ANALYZE could not handle for its damage is told.
inline constexpr const char* kRepairFirst = "hasarlı; önce \"Düzelt\" ile onarın";

// An error row saying that the table is damaged: marked crashed, corrupt, its
// index file missing or unreadable.
bool tellsOfDamage(const ResultRow& row);

// The statement ran to its end: its last row is a status of success.
bool endedWell(const std::vector<ResultRow>& rows);

// The copy of a data file the server's recovery made, from the name its words
// give ("db/t.MYD-261213103511.BAK", relative to @@datadir), as a path on this
// machine. Throws std::runtime_error saying why the file cannot be found here.
std::string findServerBackup(Query& query, const Connection& connection, const std::string& named);

// The verdict on a table whose statement ended well after the server said the
// table was damaged: repaired by the server without our copy where the copy
// of the data file it names is found, else not known to be repaired.
std::string serverRecoveryText(const std::vector<ResultRow>& rows, Query& query, const Connection& connection);

}  // namespace zrk
