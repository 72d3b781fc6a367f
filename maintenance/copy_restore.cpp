/*
 * Puts a table's saved files back from a copy folder. checkedCopy first compares each noted file's
 * size and digest with the note. restoreTable then checks through the open session that the server
 * runs here, that its database and table match the note and that the engine is the same. Under a
 * write lock and a flush, it renames the table's current files aside with a timestamp, writes each
 * copied file with a fresh hash check, and syncs the folder. Two RAII guards, Swap and TableLock,
 * undo the renames and release the lock on any exception. Swap is destroyed first, while the table
 * is still locked.
 */
#include "maintenance/copy_restore.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <system_error>

#include "files/chunks.h"
#include "files/folder.h"
#include "maintenance/passes.h"
#include "maintenance/server_folder.h"
#include "maintenance/table_backup.h"
#include "maintenance/table_statements.h"
#include "text/ascii.h"

namespace zrk {
namespace {

std::string systemMessage(int error) { return std::strerror(error); }

// Accepts only a single directory entry name: rejects "", ".", "..", any '/' and embedded NUL.
bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// A file of the table with this stem: its definition, data, index and
// partition files, as the server names them.
bool ofTable(const std::string& name, const std::string& stem) {
    // For stem "t1": "t1.MYD" and "t1.frm" match, and so does "t1#P#p0.MYI". "t1#P#p0#TMP#.MYD"
    // does not, and neither does "t1_old.MYD" (rest "_old.MYD").
    if (!name.starts_with(stem)) return false;
    const std::string rest = name.substr(stem.size());
    for (const char* extension : {".frm", ".MYD", ".MYI", ".MAD", ".MAI", ".par"})
        if (rest == extension) return true;
    return rest.starts_with("#P#") && rest.find("#TMP#") == std::string::npos &&
           (rest.ends_with(".MYD") || rest.ends_with(".MYI") || rest.ends_with(".MAD") || rest.ends_with(".MAI"));
}

void requireSane(const CopiedTable& table) {
    // A note entry must name a plain folder and stem and at least one file, and every file must
    // belong to that stem. Otherwise nothing of it is used.
    if (!plainName(table.databaseFolder) || !plainName(table.fileStem) || table.files.empty())
        throw std::runtime_error("kopyanın notu bozuk: " + table.table);
    for (const CopiedFile& file : table.files)
        if (!plainName(file.name) || !ofTable(file.name, table.fileStem))
            throw std::runtime_error("kopyanın notu tabloya ait olmayan bir dosya adı taşıyor: " + file.name);
}

// Runs a statement that returns no rows.
void execute(Query& query, const std::string& sql) {
    query.setSql(sql);
    query.execute();
}

// One row of a query, its fields as text; nullopt when there is none.
std::optional<std::vector<std::string>> firstRow(Query& query, const std::string& sql, int fields) {
    // Reads only the first row, exactly `fields` columns. The query is closed on both the normal
    // and the throwing path.
    query.setSql(sql);
    std::optional<std::vector<std::string>> row;
    try {
        query.open();
        if (!query.eof()) {
            row.emplace();
            for (int i = 0; i < fields; ++i) row->push_back(query.field(i));
        }
    } catch (...) {
        query.close();
        throw;
    }
    query.close();
    return row;
}

// The table's write lock, released however the restore ends.
class TableLock {
public:
    TableLock(Query& query, const std::string& table) : query_(query) {
        execute(query_, "LOCK TABLES " + quoteIdentifier(table) + " WRITE");
    }
    // Errors on unlock are swallowed because this runs during unwinding, and throwing from a
    // destructor would terminate.
    ~TableLock() {
        try {
            execute(query_, "UNLOCK TABLES");
        } catch (...) {
            // The session's end releases it as well.
        }
    }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

private:
    Query& query_;
};

// The files swapped so far, put back as they were unless committed.
class Swap {
public:
    explicit Swap(int folder) : folder_(folder) {}
    // When not committed, first deletes the files written so far, then renames the originals back,
    // last rename first, so every name returns to the file it held before. Errors are ignored
    // here.
    ~Swap() {
        if (committed_) return;
        for (const std::string& name : created_) ::unlinkat(folder_, name.c_str(), 0);
        for (auto it = asides_.rbegin(); it != asides_.rend(); ++it)
            ::renameat(folder_, it->second.c_str(), folder_, it->first.c_str());
    }
    Swap(const Swap&) = delete;
    Swap& operator=(const Swap&) = delete;

    void setAside(const std::string& name, const std::string& aside) {
        // RENAME_NOREPLACE makes an existing aside name fail instead of overwriting an earlier
        // saved file.
        if (::renameat2(folder_, name.c_str(), folder_, aside.c_str(), RENAME_NOREPLACE) != 0)
            throw std::runtime_error("tablonun dosyası kenara alınamadı: " + name + " (" + systemMessage(errno) + ")");
        asides_.emplace_back(name, aside);
    }
    // Called before the file is created, so a file left half-written by a throw is deleted too.
    void created(const std::string& name) { created_.push_back(name); }
    void commit() { committed_ = true; }

private:
    int folder_;
    std::vector<std::pair<std::string, std::string>> asides_;
    std::vector<std::string> created_;
    bool committed_ = false;
};

// Copies one file of the copy into the data folder, checking it against the
// note as it goes; the new file belongs to the data folder's owner.
void putBack(int copyFolder, int dataFolder, const CopiedFile& file, mode_t mode, const struct stat& owner) {
    const files::FileDescriptor in = files::openRegularFileAt(copyFolder, file.name);
    files::FileDescriptor out = files::createFileAt(dataFolder, file.name, mode);
    // The new file takes the uid and gid of the database folder, not of this process.
    if (::fchown(out.get(), owner.st_uid, owner.st_gid) != 0)
        throw std::runtime_error("geri konan dosyanın sahibi ayarlanamadı: " + file.name + " (" + systemMessage(errno) + ")");
    Sha256 hash;
    std::uint64_t size = 0;
    try {
        // Each chunk is hashed and written before the next is read, so the copy is checked against
        // the bytes actually written.
        files::readChunks(in.get(), file.name, [&](std::string_view bytes) {
            hash.add(bytes);
            files::writeAll(out.get(), bytes, file.name);
            size += bytes.size();
        });
    } catch (const files::ReadFailed& error) {
        throw std::runtime_error("kopyanın dosyası okunamadı: " + file.name + " (" + systemMessage(error.code().value()) + ")");
    }
    // The check comes after the writing: on a mismatch the file stays, and the Swap in
    // restoreTable deletes it.
    if (size != file.size || hash.hex() != file.sha256)
        throw std::runtime_error("kopyanın dosyası geri konurken değişti: " + file.name);
    // fsync before close, so the data reaches disk before the folder sync and the commit.
    if (::fsync(out.get()) != 0 || out.close() != 0)
        throw std::runtime_error("geri konan dosya diske yazılamadı: " + file.name + " (" + systemMessage(errno) + ")");
}

}  // namespace

// Checks the whole copy before anything is restored. A missing note, an unknown table name or any
// changed file throws.
std::vector<CopiedTable> checkedCopy(const std::filesystem::path& copyFolder, const std::optional<std::string>& table) {
    files::FileDescriptor folder;
    try {
        folder = files::openFolder(copyFolder);
    } catch (const std::system_error& error) {
        throw std::runtime_error("kopyanın klasörü açılamadı: " + copyFolder.string() + " (" +
                                 systemMessage(error.code().value()) + ")");
    }
    std::vector<CopiedTable> noted = readManifest(folder.get());
    if (noted.empty())
        throw std::runtime_error("klasörde kopyanın notu (" + std::string(kManifestName) + ") yok: " + copyFolder.string());
    if (table) {
        std::string names;
        // The names are collected before filtering, so the error for an unknown table lists every
        // table in the copy.
        for (const CopiedTable& one : noted) names += (names.empty() ? "" : ", ") + one.table;
        std::erase_if(noted, [&table](const CopiedTable& one) { return one.table != *table; });
        if (noted.empty()) throw std::runtime_error("kopyada \"" + *table + "\" tablosu yok; kopyadakiler: " + names);
    }
    for (const CopiedTable& one : noted) {
        requireSane(one);
        std::vector<std::string> names;
        for (const CopiedFile& file : one.files) names.push_back(file.name);
        std::vector<CopiedFile> found;
        try {
            found = describeFiles(folder.get(), names);
        } catch (const std::system_error& error) {
            throw std::runtime_error("kopyanın dosyası okunamadı: " + std::string(error.what()) + "; geri konmadı");
        }
        // describeFiles returns one entry per name in order, so index i matches the note's file i.
        // The message names size or checksum, whichever differs first.
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (found[i] != one.files[i])
                throw std::runtime_error("kopya alındığından beri değişmiş, geri konmadı: " + found[i].name + " (" +
                                         (found[i].size != one.files[i].size ? "boyutu" : "sağlama toplamı") +
                                         " kopyanın notundakiyle aynı değil)");
        }
    }
    return noted;
}

RestoredTable restoreTable(Query& query, Connection& connection, const std::filesystem::path& copyFolder,
                           const CopiedTable& table, std::chrono::system_clock::time_point now) {
    requireSane(table);
    RestoredTable result{table.table, table.database, {}, {}, {}};
    // One query gives the data folder, the server's host name and the current database's folder
    // name in the server's file-name encoding, as raw bytes.
    const auto server = firstRow(query, "SELECT @@datadir, @@hostname, CAST(CONVERT(DATABASE() USING filename) AS BINARY)", 3);
    if (!server || server->at(0).empty()) throw std::runtime_error("sunucu veri klasörünü bildirmedi");
    const std::string& dataDir = server->at(0);
    if (server->at(1) != thisHostName())
        throw std::runtime_error("sunucu bu makinede değil (" + server->at(1) + "); dosyalarına ulaşılamıyor");
    // Uses the session's own socket, so a host name alone does not decide where the server runs.
    requireServerWorksIn(connection.serverLocation(), dataDir);
    if (server->at(2) != table.databaseFolder)
        throw std::runtime_error("bağlantının veritabanı kopyanınki (" + table.database + ") değil");
    const auto onServer = firstRow(query,
                                   "SELECT ENGINE, CAST(CONVERT(TABLE_NAME USING filename) AS BINARY), TABLE_NAME "
                                   "FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = " +
                                       utf8Literal(table.table),
                                   3);
    // The returned name must equal the noted name byte for byte; an empty result means the table
    // does not exist.
    if (!onServer || onServer->at(2) != table.table)
        throw std::runtime_error("tablo sunucuda yok: " + table.table + " (kopya yalnız var olan bir tablonun yerine konur)");
    // Engines are compared ignoring ASCII case: "myisam" matches "MyISAM".
    if (!text::equalsIgnoringAsciiCase(onServer->at(0), table.engine))
        throw std::runtime_error("tablonun motoru artık " + onServer->at(0) + ", kopyanınki " + table.engine);
    if (onServer->at(1) != table.fileStem) throw std::runtime_error("tablonun dosya adı kopyanınkiyle aynı değil");

    // Folders are opened before the lock is taken, so a missing folder fails while the table is
    // still free.
    files::FileDescriptor copy;
    files::FileDescriptor data;
    try {
        copy = files::openFolder(copyFolder);
        const files::FileDescriptor root = files::openFolder(dataDir);
        data = files::openFolderAt(root.get(), table.databaseFolder);
    } catch (const std::system_error& error) {
        throw std::runtime_error("klasör açılamadı: " + std::string(error.what()));
    }
    struct stat owner {};
    if (::fstat(data.get(), &owner) != 0) throw std::runtime_error("veritabanı klasörü okunamadı");
    // Used only in messages and in the result: dataDir "/var/lib/mysql" or "/var/lib/mysql/" with
    // folder "shop" both give "/var/lib/mysql/shop/".
    const std::string folderPath = dataDir + (dataDir.ends_with('/') ? "" : "/") + table.databaseFolder + "/";
    const std::string stamp = passTimestamp(now);

    // Closed by the server and held by us alone while its files change.
    TableLock lock(query, table.table);
    execute(query, "FLUSH TABLES " + quoteIdentifier(table.table));
    // Declared after the lock, so Swap's destructor undoes the files before TableLock releases the
    // table.
    Swap swap(data.get());
    std::map<std::string, mode_t> modes;
    for (const std::string& name : files::namesIn(data.get())) {
        if (!ofTable(name, table.fileStem)) continue;
        struct stat status {};
        // Symlinks are not followed. A table file that is not a regular file stops the restore
        // before any rename.
        if (::fstatat(data.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            throw std::runtime_error("tablonun dosyası düzenli bir dosya değil: " + folderPath + name);
        modes[name] = status.st_mode & 07777;
        // "t1.MYD" becomes "t1.MYD-<stamp>.ONCEKI". The stamp comes from `now`, so two restores
        // with the same `now` would collide, and RENAME_NOREPLACE refuses the second.
        const std::string aside = name + "-" + stamp + ".ONCEKI";
        swap.setAside(name, aside);
        result.keptAside.push_back(folderPath + aside);
    }
    // A file that replaces one of the same name keeps that file's mode. A file the table lacked
    // gets 0660. Table files that are not in the note stay renamed aside.
    for (const CopiedFile& file : table.files) {
        const auto mode = modes.find(file.name);
        swap.created(file.name);
        try {
            putBack(copy.get(), data.get(), file, mode != modes.end() ? mode->second : 0660, owner);
        } catch (const std::system_error& error) {
            throw std::runtime_error("dosya geri konamadı: " + std::string(error.what()));
        }
        result.restored.push_back(folderPath + file.name);
    }
    // The renames and new files are synced before the commit. After it, Swap's destructor does
    // nothing.
    files::syncFolder(data.get());
    swap.commit();
    // The server opens the table afresh from the files now in place. A copy
    // of a table the check had marked crashed stays so until it is repaired.
    try {
        // A failing second flush does not undo the restore; its message becomes the result's note.
        // Text containing "crashed" gets the repair hint.
        execute(query, "FLUSH TABLES " + quoteIdentifier(table.table));
    } catch (const std::exception& error) {
        const std::string said = error.what();
        result.note = said.find("crashed") != std::string::npos
                          ? "geri konan tablo, kopyası alındığı gibi hasarlı: sunucunun kendi onarımı onu açan ilk "
                            "komutta çalışır; kopyasıyla onarmak için \"Düzelt\" (" + said + ")"
                          : "sunucu geri konan tabloyu açınca şunu dedi: " + said;
    }
    return result;
}

}  // namespace zrk
