#pragma once
// The tables a `CHECK TABLE ... CHANGED` run has to send a statement for,
// found without opening a single table.
//
// Opening a table that a crash left open lets the server's automatic recovery
// (myisam_recover_options, aria_recover_options) check and repair it on the
// spot, with no copy and no report; information_schema.TABLES opens every
// table for UPDATE_TIME and CHECK_TIME. So the list comes from the table
// definitions alone (name, type, engine), and whether a MyISAM or Aria table
// changed since its last check is read from its index file's state header,
// the very flags the server's CHECK ... CHANGED goes by: a table is skipped
// only when its open counter is 0 (closed properly) and its state has none of
// "changed", "crashed", "crashed on repair", "in repair".

#include <string_view>
#include <vector>

#include "maintenance/connection.h"
#include "maintenance/passes.h"

namespace zrk::cli {

// Every table of the connection's database that CHECK ... CHANGED might
// check, in name order. The index files are read where the server runs on
// this machine and its data folder can be seen (see ServerLocation);
// elsewhere every table is a candidate and the server does the skipping.
// Tables of other engines, Aria tables in the page format (their header is
// written from the page cache, late), and tables whose index file cannot be
// read as one are always candidates. After a warning about a table
// definition every table is a candidate; a warning that tells of the
// server's recovery (it opened a table after all) ends the listing with the
// server's words.
std::vector<TableEntry> changedTableCandidates(Query& query, const Connection& connection);
std::vector<TableEntry> changedTableCandidates(Query& query, const ServerLocation& server);

// From the first 28 bytes of a .MYI (`aria` false) or .MAI (`aria` true)
// file: whether CHECK ... CHANGED would check the table. Anything that is not
// such a header counts as changed.
bool indexHeaderSaysChanged(std::string_view header, bool aria);

}  // namespace zrk::cli
