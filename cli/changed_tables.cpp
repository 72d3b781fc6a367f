#include "cli/changed_tables.h"

namespace zrk::cli {
namespace {

// UPDATE_TIME and CHECK_TIME have whole seconds: a write in the second of the
// check counts as after it.
constexpr const char* kCandidatesSql =
    "SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES"
    " WHERE TABLE_SCHEMA = DATABASE() AND NOT ("
    "CHECK_TIME IS NOT NULL AND UPDATE_TIME IS NOT NULL AND UPDATE_TIME < CHECK_TIME AND ("
    "(ENGINE = 'MyISAM' AND @@myisam_recover_options <> 'OFF' AND @@myisam_use_mmap = 0) OR "
    "(ENGINE = 'Aria' AND ROW_FORMAT IN ('Fixed', 'Dynamic') AND @@aria_recover_options <> 'OFF')))"
    " ORDER BY TABLE_NAME";

}  // namespace

std::vector<TableEntry> changedTableCandidates(Query& query) {
    std::vector<TableEntry> tables;
    query.setSql(kCandidatesSql);
    query.open();
    for (; !query.eof(); query.next()) tables.push_back({query.field(0), query.field(1) == "VIEW"});
    query.close();
    return tables;
}

}  // namespace zrk::cli
