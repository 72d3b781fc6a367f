#include "maintenance/table_backup.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

#include "files/chunks.h"
#include "files/folder.h"
#include "files/folder_path.h"
#include "maintenance/copy_manifest.h"
#include "maintenance/server_file_names.h"
#include "platform/system.h"

namespace zrk {
namespace fs = std::filesystem;

namespace {

// The files MyISAM and Aria keep for a table (or for each partition of one);
// whichever exist are copied.
constexpr std::array<const char*, 5> kTableFileExtensions{".frm", ".MYD", ".MYI", ".MAD", ".MAI"};
constexpr std::array<const char*, 4> kPartitionFileExtensions{".MYD", ".MYI", ".MAD", ".MAI"};

// One path component: the server's encoding leaves no separator in a name,
// but nothing read from the server may reach outside its folder.
void requirePlainName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        throw std::runtime_error("sunucunun bildirdiği dosya adı kullanılamaz: \"" + name + "\"");
}

bool isInside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

std::string systemMessage(int error) { return platform::systemErrorText(error); }

// Why a write to the backup failed, in the words an operator acts on.
std::string writeFailure(const std::system_error& error) {
    const int code = error.code().value();
    if (platform::isOutOfSpace(code)) return "yedek diskinde yer kalmadı";
    return "yedek yazılamadı (" + systemMessage(code) + ")";
}

// Only root and we ourselves may write where root's copies go: anyone else
// could swap a folder for a link mid-pass and steer them.
std::string untrustedFolder(const files::UntrustedFolder& refused) {
    if (refused.link)
        return "yedek klasörünün yolundaki bir bağlantıyı başka bir kullanıcı koymuş olabilir, izlenmedi: " +
               refused.folder.string();
    return "yedek klasörüne başka kullanıcılar yazabiliyor, kullanılmadı: " + refused.folder.string() +
           " (klasör ve üst klasörleri root'a ya da bu kullanıcıya ait olmalı, başkalarına yazma izni vermemeli)";
}

std::uint32_t word(std::string_view bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

std::string readAll(int fd, const std::string& name) {
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const auto got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw std::runtime_error("okunamadı: " + name + " (" + systemMessage(errno) + ")");
        if (got == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

// The state at the head of a MyISAM (.MYI) or Aria (.MAI) index file: how
// many handles have it open, and whether it is marked crashed.
struct IndexState {
    std::string bytes;  // the header up to the end of the state, to compare
    bool known = false;
    bool openOrCrashed = false;
};

IndexState indexState(int fd) {
    IndexState state;
    char head[4096];
    const long long got = platform::readAt(fd, head, sizeof head, 0);
    if (got < 28) return state;
    const std::string_view bytes(head, static_cast<std::size_t>(got));
    const bool myisam = bytes.substr(0, 4) == std::string_view("\xfe\xfe\x07\x01", 4);
    const bool aria = bytes.substr(0, 4) == std::string_view("\xfe\xfe\x09\x03", 4);
    if (!myisam && !aria) return state;
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[i])); };
    // The state runs up to the base information (its place at bytes 12-13).
    const std::size_t stateEnd = std::max<std::size_t>(24 + ((byteAt(8) << 8) | byteAt(9)), (byteAt(12) << 8) | byteAt(13));
    state.bytes = std::string(bytes.substr(0, std::min<std::size_t>(bytes.size(), stateEnd)));
    const unsigned openCount = (byteAt(24) << 8) | byteAt(25);
    // MyISAM keeps its state flags in one byte, Aria in two; "crashed" and
    // "crashed on repair" are bits 2 and 4 in both.
    const unsigned changed = myisam ? byteAt(26) : (byteAt(26) << 8) | byteAt(27);
    state.known = true;
    state.openOrCrashed = openCount != 0 || (changed & 6u) != 0;
    return state;
}

bool isIndexFile(const std::string& name) {
    return name.ends_with(".MYI") || name.ends_with(".MAI");
}

struct Source {
    std::string name;
    files::FileDescriptor fd;
    platform::FileStatus status;
    IndexState index;
};

Source openSource(int folder, const std::string& name) {
    Source source{name, {}, {}, {}};
    try {
        source.fd = files::openRegularFileIfPresentAt(folder, name);
    } catch (const files::NotARegularFile&) {
        throw std::runtime_error("tablonun dosyası düzenli bir dosya değil, kopyalanmadı: " + name);
    } catch (const std::system_error& error) {
        if (error.code().value() == ELOOP)
            throw std::runtime_error("tablonun dosyası bir bağlantı (DATA/INDEX DIRECTORY), kopyalanmadı: " + name);
        throw std::runtime_error("tablonun dosyası açılamadı: " + name + " (" + systemMessage(error.code().value()) + ")");
    }
    if (!source.fd.valid()) return source;
    if (platform::statusOf(source.fd.get(), source.status) != 0)
        throw std::runtime_error("tablonun dosyası okunamadı: " + name + " (" + systemMessage(errno) + ")");
    if (isIndexFile(name)) source.index = indexState(source.fd.get());
    return source;
}

// The table's files as they stand: for a partitioned table the `.par` file
// and each partition's files, every partition with its data file, or none.
std::vector<Source> openTableFiles(int folder, const std::string& stem) {
    std::vector<Source> found;
    Source par = openSource(folder, stem + ".par");
    if (!par.fd.valid()) {
        for (const char* extension : kTableFileExtensions) {
            Source source = openSource(folder, stem + extension);
            if (source.fd.valid()) found.push_back(std::move(source));
        }
        return found;
    }
    const std::optional<std::vector<std::string>> partitions = partitionNames(readAll(par.fd.get(), par.name));
    if (!partitions) throw std::runtime_error("bölümlü tablonun .par dosyası okunamadı: " + par.name);
    Source frm = openSource(folder, stem + ".frm");
    if (frm.fd.valid()) found.push_back(std::move(frm));
    found.push_back(std::move(par));
    for (const std::string& partition : *partitions) {
        bool dataFile = false;
        for (const char* extension : kPartitionFileExtensions) {
            Source source = openSource(folder, stem + "#P#" + partition + extension);
            if (!source.fd.valid()) continue;
            dataFile = dataFile || !isIndexFile(source.name);
            found.push_back(std::move(source));
        }
        if (!dataFile)
            throw std::runtime_error("bölümün veri dosyası bulunamadı, tablonun tamamı kopyalanamaz: " + stem + "#P#" +
                                     partition);
    }
    return found;
}

void copyBytes(int from, int to, const std::string& name) {
    try {
        files::readChunks(from, name, [&](std::string_view bytes) { files::writeAll(to, bytes, name); });
    } catch (const files::ReadFailed& error) {
        throw std::runtime_error("tablonun dosyası okunamadı: " + name + " (" + systemMessage(error.code().value()) + ")");
    }
}

// The newest copy of a data file that the server's recovery left beside the
// table ("t.MYD-261213094543.BAK") since `since`, as a path in the data
// folder. The server renames the data file to make it, which sets its change
// time (its modification time stays the data file's own).
std::string newestServerBackup(int folder, const fs::path& folderPath, const std::string& stem,
                               std::chrono::system_clock::time_point since) {
    const std::time_t sinceSeconds = std::chrono::system_clock::to_time_t(since) - 1;
    std::string newest;
    std::string newestStamp;
    for (const std::string& name : files::namesIn(folder)) {
        if (!name.starts_with(stem) || !name.ends_with(".BAK")) continue;
        const std::string rest = name.substr(stem.size());
        if (!rest.starts_with(".MYD-") && !rest.starts_with(".MAD-") && !rest.starts_with("#P#")) continue;
        platform::FileStatus status;
        if (platform::statusAt(folder, name, status) != 0 || status.kind != platform::FileStatus::Kind::regular ||
            status.changeTime < sinceSeconds)
            continue;
        const std::string stamp = name.substr(name.rfind('-') + 1);
        if (newest.empty() || stamp > newestStamp) {
            newest = name;
            newestStamp = stamp;
        }
    }
    return newest.empty() ? std::string() : (folderPath / newest).string();
}

// "2026-12-13T14:30:05+0300": when a copy was taken, in local time.
std::string isoTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[40] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    return text;
}

// What the copy holds, beside it: the table, its database, the engine, and
// every file with its size and checksum as written.
template <typename Sources>
void noteCopy(int folder, const TableFiles& table, const Sources& sources) {
    std::vector<std::string> names;
    for (const auto& file : sources) names.push_back(file.name);
    CopiedTable noted;
    noted.table = decodeServerFileName(table.fileStem).value_or(table.fileStem);
    noted.database = decodeServerFileName(table.databaseFolder).value_or(table.databaseFolder);
    noted.engine = engineOfFiles(names);
    noted.time = isoTime(std::chrono::system_clock::now());
    noted.databaseFolder = table.databaseFolder;
    noted.fileStem = table.fileStem;
    try {
        noted.files = describeFiles(folder, names);
        recordInManifest(folder, noted);
    } catch (const std::system_error& failure) {
        throw std::runtime_error("kopyanın notu yazılamadı: " + std::string(failure.what()) + "; yarım kalan kopya silindi");
    }
}

// The path a descriptor's folder has now, which is where the copy really is.
std::string currentPath(int fd, const fs::path& fallback) {
    const fs::path path = platform::pathOfOpenFile(fd);
    return path.empty() ? fallback.string() : path.string();
}

// Runs `action` when the scope ends, unless dismissed first.
class ScopeExit {
public:
    explicit ScopeExit(std::function<void()> action) : action_(std::move(action)) {}
    ~ScopeExit() {
        if (action_) action_();
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    void dismiss() { action_ = nullptr; }

private:
    std::function<void()> action_;
};

// Removes the files of a copy that did not come to an end.
class CopiedFiles {
public:
    explicit CopiedFiles(int folder) : folder_(folder) {}
    ~CopiedFiles() {
        if (!kept_)
            for (const std::string& name : names_) platform::removeFileAt(folder_, name);
    }
    CopiedFiles(const CopiedFiles&) = delete;
    CopiedFiles& operator=(const CopiedFiles&) = delete;
    void add(const std::string& name) { names_.push_back(name); }
    void keep() { kept_ = true; }

private:
    int folder_;
    std::vector<std::string> names_;
    bool kept_ = false;
};

}  // namespace

std::optional<std::vector<std::string>> partitionNames(std::string_view par) {
    // Words of four bytes, least significant first: the length in words, a
    // checksum that makes all words XOR to 0, the number of partitions, one
    // engine byte per partition (padded to a word), the length of the names,
    // then the names, each ending in a zero byte.
    if (par.size() < 16) return std::nullopt;
    const std::size_t words = word(par, 0);
    if (words < 4 || words * 4 > par.size()) return std::nullopt;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < words; ++i) sum ^= word(par, i * 4);
    if (sum != 0) return std::nullopt;
    const std::size_t parts = word(par, 8);
    const std::size_t engineWords = (parts + 3) / 4;
    const std::size_t namesLengthAt = 12 + engineWords * 4;
    if (parts == 0 || namesLengthAt + 4 > words * 4) return std::nullopt;
    const std::size_t namesLength = word(par, namesLengthAt);
    if (namesLengthAt + 4 + namesLength > words * 4) return std::nullopt;
    std::string_view names = par.substr(namesLengthAt + 4, namesLength);
    std::vector<std::string> found;
    while (found.size() < parts) {
        const std::size_t end = names.find('\0');
        if (end == std::string_view::npos || end == 0) return std::nullopt;
        std::string name(names.substr(0, end));
        if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return std::nullopt;
        found.push_back(std::move(name));
        names.remove_prefix(end + 1);
    }
    return found;
}

files::FileDescriptor openBackupRoot(const fs::path& root, bool create) {
    // Made and opened one folder at a time through the one above it; the
    // folders above may be shared ones such as /tmp, whose sticky bit keeps
    // others from renaming what is ours.
    try {
        return files::openFolderPath(root, {.create = create, .trustedFolders = true});
    } catch (const files::UntrustedFolder& refused) {
        throw std::runtime_error(untrustedFolder(refused));
    } catch (const std::system_error& failure) {
        const int code = failure.code().value();
        if (!create && (code == ENOENT || code == ENOTDIR)) return {};
        throw std::runtime_error("yedek klasörü açılamadı: " + root.string() + " (" + systemMessage(code) + ")");
    }
}

std::string passTimestamp(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    const std::tm local = platform::localTime(seconds);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    return text;
}

std::string thisHostName() { return platform::hostName(); }

FolderBackup::FolderBackup(fs::path root, std::optional<fs::path> dataDirOverride,
                           std::chrono::system_clock::time_point passStart)
    : localHostName(thisHostName()), root_(std::move(root)), dataDirOverride_(std::move(dataDirOverride)),
      passStart_(passStart), stamp_(passTimestamp(passStart)) {}

int FolderBackup::passFolder() {
    if (passFolder_.valid()) return passFolder_.get();
    const fs::path root = fs::absolute(root_).lexically_normal();
    rootFolder_ = openBackupRoot(root, true);
    const files::FileDescriptor& rootFd = rootFolder_;
    // Two passes may start in the same second: the later one takes the next free name.
    for (int attempt = 1;; ++attempt) {
        const std::string name = attempt == 1 ? stamp_ : stamp_ + "-" + std::to_string(attempt);
        if (platform::makeFolderAt(rootFd.get(), name, 0700) != 0) {
            if (errno == EEXIST) continue;
            throw std::runtime_error("yedek klasörü oluşturulamadı: " + (root / name).string() + " (" +
                                     systemMessage(errno) + ")");
        }
        // The folder just made, opened as it is now and kept open: later
        // copies never look its name up again.
        passFolder_ = files::openFolderAt(rootFd.get(), name);
        passName_ = name;
        if (platform::setMode(passFolder_.get(), 0700) != 0)  // table data is for the owner's eyes only, whatever the umask
            throw std::runtime_error("yedek klasörü hazırlanamadı: " + (root / name).string());
        return passFolder_.get();
    }
}

// A copy that did not come to an end leaves no empty folder: the database's
// folder goes when it holds nothing, and the pass's folder while it holds no copy.
void FolderBackup::removeIfEmpty(const std::string& databaseFolder) {
    if (!passFolder_.valid()) return;
    platform::removeFolderAt(passFolder_.get(), databaseFolder);  // fails, as it should, when not empty
    if (anyKept_) return;
    // Only the folder we made, should its name have been taken over meanwhile.
    platform::FileStatus named;
    platform::FileStatus ours;
    if (platform::statusAt(rootFolder_.get(), passName_, named) != 0 || platform::statusOf(passFolder_.get(), ours) != 0 ||
        named.identity != ours.identity)
        return;
    if (platform::removeFolderAt(rootFolder_.get(), passName_) == 0) {
        passFolder_ = {};
        rootFolder_ = {};
    }
}

std::string FolderBackup::copy(const TableFiles& table) {
    requirePlainName(table.databaseFolder);
    requirePlainName(table.fileStem);
    if (!table.serverHere && table.serverHostName != localHostName)
        throw std::runtime_error("sunucu bu makinede değil (" + table.serverHostName + "); dosyalarına ulaşılamıyor");
    std::error_code error;
    const fs::path local = fs::canonical(table.serverDataDir, error);
    if (error)
        throw std::runtime_error("sunucunun veri klasörü (" + table.serverDataDir + ") bu makinede bulunamadı (" +
                                 error.message() + ")");
    if (dataDirOverride_) {
        // A folder the operator named is a check on the server's word, never another source.
        const fs::path named = fs::canonical(*dataDirOverride_, error);
        if (error || named != local)
            throw std::runtime_error("sunucunun veri klasörü (" + table.serverDataDir + ") verilen veri klasörü (" +
                                     dataDirOverride_->string() + ") değil; ikisi aynı klasör olmalı");
    } else if (!table.serverHere) {
        throw std::runtime_error("sunucunun bu makinede " + table.serverDataDir +
                                 " klasöründe çalıştığı doğrulanamadı; veri klasörü (DB_YOLU ya da --data-dir) "
                                 "verilirse onunla karşılaştırılır");
    }
    // The server would take a folder inside its data folder for a database.
    if (isInside(fs::weakly_canonical(root_), local))
        throw std::runtime_error("yedek klasörü veri klasörünün içinde: " + root_.string());

    std::lock_guard lock(mutex_);
    if (pauseAt) pauseAt(Stage::Starting, table);
    const fs::path sourcePath = local / table.databaseFolder;
    files::FileDescriptor source;
    try {
        const files::FileDescriptor data = files::openFolder(local);
        source = files::openFolderAt(data.get(), table.databaseFolder);
    } catch (const std::system_error& failure) {
        throw std::runtime_error("veritabanı klasörü açılamadı: " + sourcePath.string() + " (" +
                                 systemMessage(failure.code().value()) + ")");
    }
    std::vector<Source> sources = openTableFiles(source.get(), table.fileStem);
    if (sources.empty()) throw std::runtime_error("tablonun dosyaları bulunamadı: " + (sourcePath / table.fileStem).string());

    const int pass = passFolder();
    const std::string copyFolder = copyFolderName(table.databaseFolder);
    // Whatever ends the copy before it is kept leaves no empty folder behind.
    ScopeExit leftEmpty([&] { removeIfEmpty(copyFolder); });
    if (platform::makeFolderAt(pass, copyFolder, 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("yedek klasörü oluşturulamadı: " + copyFolder + " (" + systemMessage(errno) + ")");
    const files::FileDescriptor target = files::openFolderAt(pass, copyFolder);
    if (pauseAt) pauseAt(Stage::FilesOpened, table);

    CopiedFiles copied(target.get());
    try {
        for (Source& file : sources) {
            files::FileDescriptor out = files::createFileAt(target.get(), file.name, 0600);
            copied.add(file.name);
            copyBytes(file.fd.get(), out.get(), file.name);
            if (platform::syncFile(out.get()) != 0 || out.close() != 0) throw std::system_error(errno, std::generic_category(), file.name);
        }
    } catch (const std::system_error& failure) {
        throw std::runtime_error(writeFailure(failure) + "; yarım kalan kopya silindi");
    }
    files::syncFolder(target.get());

    // The copy is the table as the check left it only if no one reached the
    // table meanwhile: the same files, of the same size, with the same state.
    std::string changed;
    for (const Source& file : sources) {
        const Source now = openSource(source.get(), file.name);
        const bool same = now.fd.valid() && now.status.identity == file.status.identity &&
                          now.status.size == file.status.size && now.index.bytes == file.index.bytes;
        if (!same) {
            changed = file.name;
            break;
        }
    }
    // The check that found the damage marked the table crashed in its index
    // file; a table closed and unmarked since was reached by someone else.
    const bool anyKnown = std::any_of(sources.begin(), sources.end(), [](const Source& s) { return s.index.known; });
    const bool anyMarked =
        std::any_of(sources.begin(), sources.end(), [](const Source& s) { return s.index.openOrCrashed; });
    // (Unless it found nothing that sets the mark: see crashMarkExpected.)
    const bool markLost = table.crashMarkExpected && anyKnown && !anyMarked;
    if (!changed.empty() || markLost) {
        // With a fresh copy of the data file left beside the table, that was the
        // server's own recovery, run when another session opened the table; it
        // renames the data file, so the files differ as well. Asked first, so
        // that the report names the server's copy.
        const std::string serverBackup = newestServerBackup(source.get(), sourcePath, table.fileStem, passStart_);
        if (!serverBackup.empty())
            throw NotTheOriginal("sunucu tabloyu kendisi onardı; özgün veri dosyası sunucunun yedeğinde: " + serverBackup,
                                 true, serverBackup);
        if (!changed.empty())
            throw NotTheOriginal("tablo kopyalanırken başka bir oturum tabloya ulaştı, kopya özgün değil: " + changed,
                                 false, {});
        throw NotTheOriginal("tablonun hasar işareti denetimden sonra kalkmış (başka bir oturum ya da sunucunun "
                             "kendi onarımı), kopya özgün değil",
                             false, {});
    }
    noteCopy(target.get(), table, sources);
    copied.keep();
    anyKept_ = true;
    leftEmpty.dismiss();
    return currentPath(target.get(), root_ / passName_ / copyFolder);
}

void FolderBackup::noteVerdict(const std::string& folder, const std::string& fileStem, const std::string& verdict) {
    std::lock_guard lock(mutex_);
    try {
        const files::FileDescriptor copy = files::openFolder(folder);
        recordVerdict(copy.get(), fileStem, verdict);
    } catch (const std::exception&) {
        // The copy is whole without it; the report says what the repair did.
    }
}

}  // namespace zrk
