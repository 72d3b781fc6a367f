#include "cli/changed_tables.h"

#include <stdexcept>
#include <string>

#include "files/folder.h"
#include "db/server_process.h"
#include "maintenance/table_statements.h"
#include "platform/system.h"
#include "text/ascii.h"

namespace zrk::cli {
namespace {

// Every column here is read from the table definition (.frm) or the folder
// listing; EXPLAIN says "Open_frm_only". The file names are the server's own
// encoding of the names.
constexpr const char* kListSql =
    "SELECT TABLE_NAME, TABLE_TYPE, ENGINE, CAST(CONVERT(TABLE_SCHEMA USING filename) AS BINARY), "
    "CAST(CONVERT(TABLE_NAME USING filename) AS BINARY) FROM information_schema.TABLES"
    " WHERE TABLE_SCHEMA = DATABASE() ORDER BY TABLE_NAME";

struct Listed {
    TableEntry table;
    std::string engine;
    std::string folder;  // the database's folder name
    std::string stem;    // the table's file name without extension
};

struct Listing {
    std::vector<Listed> tables;
    bool warned = false;  // the server had something to say about a table definition
};

Listing listTables(Query& query) {
    Listing listing;
    query.setSql(kListSql);
    query.open();
    for (; !query.eof(); query.next())
        listing.tables.push_back(
            {{query.field(0), query.field(1) == "VIEW"}, query.field(2), query.field(3), query.field(4)});
    query.close();
    // Had a table been opened after all, its recovery would show here; never let it pass unseen.
    query.setSql("SHOW WARNINGS");
    query.open();
    std::string recovery;
    for (; !query.eof(); query.next()) {
        listing.warned = true;
        if (tellsOfServerRecovery(query.field(2))) recovery += (recovery.empty() ? "" : "; ") + query.field(2);
    }
    query.close();
    if (!recovery.empty())
        throw std::runtime_error("sunucu tabloları listelerken bir tabloyu kendisi denetledi ya da onardı: " + recovery);
    return listing;
}

bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::uint16_t bigEndian16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) | static_cast<unsigned char>(bytes[at + 1]));
}

// Whether the table's index file in `folder` says it changed; any doubt says yes.
bool changedOnDisk(int folder, const Listed& table, bool aria) {
    if (!plainName(table.stem)) return true;
    const std::string name = table.stem + (aria ? ".MAI" : ".MYI");
    // Never a link, a FIFO or a device: opened without following, without blocking, checked before reading.
    files::FileDescriptor file;
    try {
        file = files::openRegularFileIfPresentAt(folder, name);
    } catch (const std::exception&) {
        return true;
    }
    if (!file.valid()) return true;
    char header[28];
    const long long got = platform::readAt(file.get(), header, sizeof header, 0);
    if (got != static_cast<long long>(sizeof header)) return true;
    return indexHeaderSaysChanged(std::string_view(header, sizeof header), aria);
}

}  // namespace

bool indexHeaderSaysChanged(std::string_view header, bool aria) {
    if (header.size() < 28) return true;
    // The file's magic: fe fe 07 (MyISAM) or fe fe 09 (Aria).
    if (header[0] != '\xfe' || header[1] != '\xfe' || header[2] != (aria ? '\x09' : '\x07')) return true;
    // The state follows the 24-byte file header: open counter (2 bytes), then the
    // state flags (MyISAM 1 byte, Aria 2 bytes), big-endian.
    const std::uint16_t openCount = bigEndian16(header, 24);
    if (aria) {
        constexpr std::uint8_t kBlockRecord = 3;  // the page format
        if (static_cast<std::uint8_t>(header[22]) == kBlockRecord) return true;
        // changed, crashed, crashed on repair, in repair, crash noted
        constexpr std::uint16_t kCheckFlags = 1 | 2 | 4 | 1024 | 2048;
        return openCount != 0 || (bigEndian16(header, 26) & kCheckFlags) != 0;
    }
    constexpr std::uint8_t kCheckFlags = 1 | 2 | 4;  // changed, crashed, crashed on repair
    return openCount != 0 || (static_cast<std::uint8_t>(header[26]) & kCheckFlags) != 0;
}

std::vector<TableEntry> changedTableCandidates(Query& query, const ServerLocation& server) {
    const Listing listing = listTables(query);
    const std::vector<Listed>& listed = listing.tables;
    std::vector<TableEntry> tables;
    tables.reserve(listed.size());
    db::FileDescriptor dataFolder;
    // A definition the server could not read (a warning) leaves the choice to the server's own CHECK ... CHANGED.
    if (server.where == ServerLocation::Where::ThisMachine && !listing.warned)
        dataFolder = db::openWorkingFolder(server.pid);
    db::FileDescriptor databaseFolder;
    if (dataFolder.valid() && !listed.empty() && plainName(listed.front().folder)) {
        try {
            databaseFolder = files::openFolderAt(dataFolder.get(), listed.front().folder);
        } catch (const std::system_error&) {
            // Unreadable: every table is a candidate, as for a server elsewhere.
        }
    }
    for (const Listed& entry : listed) {
        const bool myisam = text::equalsIgnoringAsciiCase(entry.engine, "MyISAM");
        const bool aria = text::equalsIgnoringAsciiCase(entry.engine, "Aria");
        const bool fileState = databaseFolder.valid() && !entry.table.view && (myisam || aria);
        if (!fileState || changedOnDisk(databaseFolder.get(), entry, aria)) tables.push_back(entry.table);
    }
    return tables;
}

std::vector<TableEntry> changedTableCandidates(Query& query, const Connection& connection) {
    return changedTableCandidates(query, connection.serverLocation());
}

}  // namespace zrk::cli
