#pragma once
// What the window says when a pass ends: the closing message, the details
// behind it (every table that was not simply healthy, with the statements
// sent for it, what the server answered and where its copy went), and the
// entry the pass leaves in the month's log.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "maintenance/report.h"

namespace zrk::gui {

struct CopyFolder {
    std::string folder;
    std::uintmax_t bytes = 0;
};

// What the window knows of a pass beside its report.
struct PassNotes {
    std::map<std::string, long long> lockWaitSeconds;  // per table that met another session's lock
    std::vector<CopyFolder> copies;                    // the folders the pass copied into, with their size
    std::vector<std::string> removedCopies;            // old copies removed at its start
    std::vector<std::string> removalErrors;
    std::string logError;                              // why the month's log could not take the pass
    std::vector<std::string> otherNotes;               // anything else the operator must hear, a line each
};

// The folders that hold the pass's copies, in the order of their tables.
std::vector<std::string> copyFolders(const PassReport& report);

// The table ended on another session's lock ("Lock wait timeout exceeded").
bool metLock(const TableReport& table);

// The pass's own message ("Kontrol Başarılı." ...) and after it, in Turkish,
// the repaired tables, the copies' folders and sizes, and what the operator
// must know of locks, copies and the log.
std::string closingMessage(const PassReport& report, const PassNotes& notes);

// The copies of tables that lost rows, or may have: kept past the retention period.
std::vector<std::string> copiesToKeep(const PassReport& report);

// A table the server found damaged, or rows a repair dropped or may have:
// the closing box is the platform's warning.
bool needsWarning(const PassReport& report);

// Empty when every table ended well; else every table that was not simply
// healthy with its statements and answers, then the names of the others.
std::string passDetails(const PassReport& report);

// One entry of the log (without the time, which the log puts first): the
// operation, the database, how far it came and how it ended, and a line per
// table that needs attention or was repaired, with its copy's folder.
std::string passLogEntry(const PassReport& report, const std::string& error);

// "512 bayt", "12,3 KB", "1,5 GB": sizes as the operator reads them.
std::string sizeText(std::uintmax_t bytes);

}  // namespace zrk::gui
