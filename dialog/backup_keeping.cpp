/*
 * Manages the pass folders under a backup root. MarkedBackup writes a marker with the pass's start
 * time into each pass folder it copies into. removeOldCopies later deletes only folders whose
 * marker is older than the retention period and which hold no keep marker. folderSize adds up a
 * copy's files, and appendPassLog adds timestamped lines to a monthly log. Every path below the
 * root is reached from an open folder descriptor with fstatat, unlinkat and the files:: *At
 * helpers, so links are examined or removed as links and never followed.
 */
#include "dialog/backup_keeping.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <optional>
#include <regex>
#include <stdexcept>

#include "files/folder.h"

namespace zrk::gui {
namespace fs = std::filesystem;
using files::FileDescriptor;

namespace {

// A copy holds one folder per database: anything deeper is not ours to walk.
constexpr int kDeepestFolder = 4;

// Formats as "what: reason". The error number is passed in because callers may report an errno
// saved earlier, as openSubfolder leaves it.
std::string systemError(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// The backup folder as the copies reach it (openBackupRoot); below it, no
// link is followed.
FileDescriptor openRoot(const fs::path& folder) {
    // An invalid descriptor here means the folder is missing. It becomes an ENOENT error, so every
    // caller gets either an open root or an exception.
    FileDescriptor root = openBackupRoot(folder, false);
    if (!root.valid()) throw std::runtime_error(systemError(folder.string(), ENOENT));
    return root;
}

FileDescriptor openSubfolder(int parent, const std::string& name) {
    // Turns the helper's exception into an invalid descriptor with errno set to its code, so the
    // walks below can skip or report one folder and go on.
    try {
        return files::openFolderAt(parent, name);
    } catch (const std::system_error& error) {
        errno = error.code().value();
        return {};
    }
}

// Removes everything inside `folder`; what could not be removed goes to `errors`.
void emptyFolder(int folder, const std::string& shownAs, int depth, std::vector<std::string>& errors) {
    for (const std::string& name : files::namesIn(folder)) {
        struct stat info {};
        // An entry that vanished or cannot be examined is skipped without an error.
        // AT_SYMLINK_NOFOLLOW makes a link describe itself, not its target.
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string shown = shownAs + "/" + name;
        if (S_ISDIR(info.st_mode)) {
            const FileDescriptor inner = openSubfolder(folder, name);
            // Depth counts from the pass folder as 1, so folders down to depth 4 are walked. A
            // folder inside one at depth 4 is reported as ELOOP and left alone. A folder that
            // could not be opened is reported with the errno that openSubfolder set.
            if (!inner.valid() || depth >= kDeepestFolder) {
                errors.push_back(systemError(shown, inner.valid() ? ELOOP : errno));
                continue;
            }
            emptyFolder(inner.get(), shown, depth + 1, errors);
            // The folder is removed only after being emptied. If anything stayed inside, this
            // unlinkat fails and adds its own error too.
            if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) errors.push_back(systemError(shown, errno));
        } else if (::unlinkat(folder, name.c_str(), 0) != 0) {  // a link goes, never its target
            errors.push_back(systemError(shown, errno));
        }
    }
}

// Adds st_size of regular files only. Links and other entries count as zero, and folders past
// depth 4 are left out without a report.
std::uintmax_t sizeOf(int folder, int depth) {
    std::uintmax_t total = 0;
    for (const std::string& name : files::namesIn(folder)) {
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(info.st_mode)) {
            total += static_cast<std::uintmax_t>(info.st_size);
        } else if (S_ISDIR(info.st_mode) && depth < kDeepestFolder) {
            const FileDescriptor inner = openSubfolder(folder, name);
            if (inner.valid()) total += sizeOf(inner.get(), depth + 1);
        }
    }
    return total;
}

bool ownedByUs(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid();
}

// When the pass that made the folder began, from our marker in it: a regular
// file of this user, never a link to one.
std::optional<WallClock::time_point> markedStart(int passFolder) {
    // Every failure (missing, not regular, not ours, wrong content) gives nullopt, which
    // removeOldCopies treats as a folder to leave alone.
    FileDescriptor marker;
    try {
        marker = files::openRegularFileIfPresentAt(passFolder, kPassFolderMarker);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    if (!marker.valid() || !ownedByUs(marker.get())) return std::nullopt;
    char text[64] = {};
    // At most 63 bytes are read, and the whole text must match. For example, "zrktamir
    // 1700000000\n" gives 1700000000 seconds after the epoch. The regex admits at most twelve
    // digits, so from_chars cannot overflow long long.
    const ssize_t read = ::read(marker.get(), text, sizeof text - 1);
    if (read <= 0) return std::nullopt;
    static const std::regex content(R"(zrktamir (\d{1,12})\n?)");
    const char* const end = text + read;
    std::cmatch match;
    if (!std::regex_match(static_cast<const char*>(text), end, match, content)) return std::nullopt;
    long long seconds = 0;
    std::from_chars(match[1].first, match[1].second, seconds);
    return WallClock::time_point(std::chrono::seconds(seconds));
}

std::string localTime(WallClock::time_point time, const char* format) {
    const std::time_t seconds = WallClock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

}  // namespace

std::string MarkedBackup::copy(const TableFiles& table) {
    // The inner copy returns the database folder, and its parent is the pass folder that gets
    // marked. The copy runs before the lock is taken, so only the marking is serialised.
    std::string folder = inner_.copy(table);
    const fs::path passFolder = fs::path(folder).parent_path();
    const std::lock_guard lock(mutex_);
    // Only the first copy into a pass folder tries to mark it. The path stays in marked_ even if
    // marking failed, so marking is not retried.
    if (marked_.insert(passFolder).second) {
        try {
            markPassFolder(passFolder, passStart_);
        } catch (const std::exception&) {
            // Unmarked, the copy is only never removed by us: the safe side.
        }
    }
    return folder;
}

void markPassFolder(const fs::path& passFolder, WallClock::time_point passStart) {
    const FileDescriptor root = openRoot(passFolder.parent_path());
    const FileDescriptor folder = files::openFolderAt(root.get(), passFolder.filename().string());
    FileDescriptor marker;
    try {
        // Creation fails with file_exists when a marker is already there, so the start time of
        // whichever pass marked the folder first is never overwritten.
        marker = files::createFileAt(folder.get(), kPassFolderMarker, 0600);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::file_exists) return;
        throw;
    }
    // Whole seconds since the epoch, the form that markedStart parses back.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(passStart.time_since_epoch()).count();
    files::writeAll(marker.get(), "zrktamir " + std::to_string(seconds) + "\n", kPassFolderMarker);
}

void keepPassFolder(const fs::path& copyFolder) {
    const fs::path passFolder = copyFolder.parent_path();
    const FileDescriptor root = openRoot(passFolder.parent_path());
    const FileDescriptor folder = files::openFolderAt(root.get(), passFolder.filename().string());
    try {
        // An empty file is enough, because removeOldCopies only checks that the name exists.
        files::createFileAt(folder.get(), kKeepMarker, 0600);
    } catch (const std::system_error& error) {
        if (error.code() != std::errc::file_exists) throw;
    }
}

OldCopies removeOldCopies(const fs::path& root, int retentionDays, WallClock::time_point now, const std::string& keep) {
    OldCopies result;
    // Zero or a negative period means keep everything.
    if (retentionDays <= 0) return result;
    FileDescriptor rootFolder;
    try {
        rootFolder = openBackupRoot(root, false);
    } catch (const std::exception& error) {
        result.errors.push_back(error.what());  // not a folder to remove anything from
        return result;
    }
    if (!rootFolder.valid()) return result;  // no copies yet
    // For example, retentionDays 7 gives now minus 168 hours. A folder whose marked start is at or
    // after that point stays.
    const auto oldest = now - std::chrono::hours(24) * retentionDays;
    // The pass folders' names: the date and time of the pass, maybe a number after.
    static const std::regex passFolderName(R"(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}(-\d+)?)");
    for (const std::string& name : files::namesIn(rootFolder.get())) {
        // Names not in the pass-folder form are never considered.
        if (name == keep || !std::regex_match(name, passFolderName)) continue;
        struct stat info {};
        // Only real folders owned by the effective user are handled; a link named like a pass
        // folder is skipped.
        if (::fstatat(rootFolder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        const FileDescriptor folder = openSubfolder(rootFolder.get(), name);
        if (!folder.valid()) continue;
        const std::optional<WallClock::time_point> started = markedStart(folder.get());
        if (!started || *started >= oldest) continue;
        struct stat kept {};
        // An entry of any type with the keep marker's name keeps the folder.
        if (::fstatat(folder.get(), kKeepMarker, &kept, AT_SYMLINK_NOFOLLOW) == 0) continue;
        const std::string shown = (root / name).string();
        const std::size_t errorsBefore = result.errors.size();
        emptyFolder(folder.get(), shown, 1, result.errors);
        // A folder that could not be fully emptied stays in place, and its errors are already
        // recorded.
        if (result.errors.size() != errorsBefore) continue;
        if (::unlinkat(rootFolder.get(), name.c_str(), AT_REMOVEDIR) != 0) {
            result.errors.push_back(systemError(shown, errno));
            continue;
        }
        result.removed.push_back(shown);
    }
    return result;
}

std::uintmax_t folderSize(const fs::path& folder) {
    try {
        const FileDescriptor root = openRoot(folder.parent_path());
        const FileDescriptor opened = openSubfolder(root.get(), folder.filename().string());
        // A missing folder or any failure counts as size 0.
        return opened.valid() ? sizeOf(opened.get(), 1) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// One name per local month, so all passes of a month share one log.
std::string passLogName(WallClock::time_point time) { return "zrktamir-" + localTime(time, "%Y-%m") + ".log"; }

void appendPassLog(const fs::path& root, WallClock::time_point time, const std::string& entry) {
    // Opened before the try, so errors from opening the root pass through unchanged.
    const FileDescriptor folder = openBackupRoot(root, true);
    const std::string name = passLogName(time);
    const std::string shown = (root / name).string();
    try {
        FileDescriptor log = files::openRegularFileIfPresentAt(folder.get(), name, files::Access::write);
        if (!log.valid()) {
            try {
                log = files::createFileAt(folder.get(), name, 0600);
            } catch (const std::system_error& error) {
                // Another pass made it a moment ago.
                if (error.code() != std::errc::file_exists) throw;
                // The second open needs no creation, because the file now exists.
                log = files::openRegularFileAt(folder.get(), name, files::Access::write);
            }
        }
        // A log owned by another user is refused, not written into.
        if (!ownedByUs(log.get())) throw std::runtime_error(shown + " bu kullanıcının dosyası değil");
        // Appended, not written over: every pass of the month keeps its entry.
        const int flags = ::fcntl(log.get(), F_GETFL);
        if (flags < 0 || ::fcntl(log.get(), F_SETFL, flags | O_APPEND) != 0)
            throw std::runtime_error(systemError(shown, errno));
        files::writeAll(log.get(), localTime(time, "%Y-%m-%d %H:%M:%S ") + entry + (entry.ends_with('\n') ? "" : "\n"),
                        shown);
    } catch (const std::system_error& error) {
        // Only system errors are rewrapped here; the runtime_errors thrown above pass through as
        // they are.
        throw std::runtime_error(shown + " yazılamadı: " + error.code().message());
    }
}

}  // namespace zrk::gui
