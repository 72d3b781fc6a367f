#pragma once
// The tables a `CHECK TABLE ... CHANGED` run has to send a statement for,
// found with one query instead of one statement per table.

#include <vector>

#include "maintenance/connection.h"
#include "maintenance/passes.h"

namespace zrk::cli {

// Every table of the connection's database that CHECK ... CHANGED might
// check, in name order: all but the MyISAM tables (and Aria tables in the
// Fixed or Dynamic row format) whose data file has not been written since
// their last check. Those are exactly the tables the server would answer
// "Table is already up to date" for: a write marks the table changed and
// moves the data file's time (UPDATE_TIME) past the check's (CHECK_TIME); a
// table left open by a crash is checked by the server's automatic recovery
// when it is opened, which this query does. Where the data file's time does
// not follow the writes (Aria's page cache, MyISAM over mmap) or recovery is
// turned off, the table is always a candidate.
std::vector<TableEntry> changedTableCandidates(Query& query);

}  // namespace zrk::cli
