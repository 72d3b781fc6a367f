/*
 * Turns the rows a statement returned after the server found a table damaged into a verdict. Row
 * checks spot damage messages and a successful end. The text builder gathers every row-count
 * change and the last backup name the rows give. With a name, it asks the server for its data
 * folder and host, requires the server to be here, and opens the named file under that folder.
 * Only a file that opens there lets the verdict say the server repaired the table; any failure
 * becomes the reason given instead.
 */
#include "maintenance/server_recovery.h"

#include <stdexcept>
#include <system_error>

#include "files/folder.h"
#include "maintenance/repair.h"
#include "maintenance/server_folder.h"
#include "maintenance/table_backup.h"
#include "maintenance/table_statements.h"
#include "text/ascii.h"

namespace zrk {
namespace {

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// "db/file" with two plain parts: nothing in a server's words may lead elsewhere.
bool plainRelativeName(const std::string& named, std::string& folder, std::string& file) {
    const std::size_t slash = named.find('/');
    // Exactly one slash: "db/t.MYD-261213103511.BAK" splits into "db" and
    // "t.MYD-261213103511.BAK", while "a/b/c" or "t.BAK" are refused.
    if (slash == std::string::npos || named.find('/', slash + 1) != std::string::npos) return false;
    folder = named.substr(0, slash);
    file = named.substr(slash + 1);
    for (const std::string& part : {folder, file})
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos) return false;
    return true;
}

}  // namespace

bool tellsOfDamage(const ResultRow& row) {
    if (!isAnyError(row)) return false;
    // An unreadable index file counts as damage whatever its wording.
    if (indexFileUnreadable(row)) return true;
    // Lower-cased so "Crashed" and "CORRUPT" match as well.
    const std::string lower = text::asciiLower(row.text);
    return contains(lower, "crashed") || contains(lower, "corrupt") || contains(lower, "incorrect key file");
}

bool endedWell(const std::vector<ResultRow>& rows) {
    // An empty result, or one ending in an error or note, did not end well.
    if (rows.empty() || rows.back().type != "status") return false;
    return rows.back().text == "OK" || rows.back().text == "Table is already up to date";
}

std::string findServerBackup(Query& query, const Connection& connection, const std::string& named) {
    std::string folderName;
    std::string fileName;
    if (!plainRelativeName(named, folderName, fileName))
        throw std::runtime_error("sunucunun verdiği ad bir veri klasörü dosyası değil");
    std::string dataDir;
    std::string hostName;
    query.setSql("SELECT @@datadir, @@hostname");
    try {
        query.open();
        if (!query.eof()) {
            dataDir = query.field(0);
            hostName = query.field(1);
        }
    } catch (...) {
        query.close();
        throw;
    }
    query.close();
    if (dataDir.empty()) throw std::runtime_error("sunucu veri klasörünü bildirmedi");
    if (hostName != thisHostName()) throw std::runtime_error("sunucu başka bir makinede (" + hostName + ")");
    // Its false result ("cannot tell") is ignored, leaving the host-name check above to stand
    // alone.
    requireServerWorksIn(connection.serverLocation(), dataDir);
    // "/var/lib/mysql/" and "db" join as "/var/lib/mysql/db", without a doubled slash.
    const std::string folder = dataDir + (dataDir.ends_with('/') ? "" : "/") + folderName;
    try {
        const files::FileDescriptor dir = files::openFolder(folder);
        if (!files::openRegularFileIfPresentAt(dir.get(), fileName).valid())
            throw std::runtime_error("dosya yok: " + folder + "/" + fileName);
    } catch (const std::system_error& error) {
        throw std::runtime_error(error.what());
    }
    return folder + "/" + fileName;
}

std::string serverRecoveryText(const std::vector<ResultRow>& rows, Query& query, const Connection& connection) {
    std::string counts;
    std::string named;
    for (const ResultRow& row : rows) {
        if (const auto count = rowsChanged(row))
            counts += "; satır sayısı " + std::to_string(count->before) + " -> " + std::to_string(count->after);
        // When several rows name a backup, the last one wins.
        if (std::string backup = serverBackupNamedBy(row.text); !backup.empty()) named = std::move(backup);
    }
    // Repaired by the server is said only where its words name the copy it
    // kept of the data file, and that file is there.
    std::string found;
    std::string missing = "sunucu veri dosyasının yedeğini almadı";
    if (!named.empty()) {
        try {
            found = findServerBackup(query, connection, named);
        } catch (const std::exception& error) {
            missing = "sunucunun andığı yedek (" + named + ") bulunamadı: " + error.what();
        }
    }
    const std::string text =
        found.empty() ? "sunucu tabloyu açarken hasarlı buldu; komut sonunda tamam dedi, ama onarıldığı doğrulanamadı" +
                            counts + "; " + missing
                      : "sunucu tabloyu açarken hasarlı buldu ve kopya almadan kendisi onardı" + counts +
                            "; özgün veri dosyası sunucunun yedeğinde: " + found;
    // Both verdicts end by sending the operator to check the table.
    return text + "; tabloyu \"Düzelt\" ile denetleyin";
}

}  // namespace zrk
