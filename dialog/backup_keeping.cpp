#include "dialog/backup_keeping.h"

#include <dirent.h>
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

#include "db/file_descriptor.h"

namespace zrk::gui {
namespace fs = std::filesystem;
using db::FileDescriptor;

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// A copy holds one folder per database: anything deeper is not ours to walk.
constexpr int kDeepestFolder = 4;

std::string systemError(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// The folder itself may be reached through a link an administrator chose.
FileDescriptor openFolder(const fs::path& folder) { return FileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

FileDescriptor openSubfolder(int parent, const std::string& name) {
    return FileDescriptor(::openat(parent, name.c_str(), kFolderFlags));
}

// The names in a folder, without "." and "..".
std::vector<std::string> namesIn(int folder) {
    std::vector<std::string> names;
    const int own = ::dup(folder);  // closedir closes the descriptor it was given
    if (own < 0) return names;
    DIR* listing = ::fdopendir(own);
    if (listing == nullptr) {
        ::close(own);
        return names;
    }
    ::rewinddir(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
    return names;
}

// Removes everything inside `folder`; what could not be removed goes to `errors`.
void emptyFolder(int folder, const std::string& shownAs, int depth, std::vector<std::string>& errors) {
    for (const std::string& name : namesIn(folder)) {
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string shown = shownAs + "/" + name;
        if (S_ISDIR(info.st_mode)) {
            const FileDescriptor inner = openSubfolder(folder, name);
            if (!inner.valid() || depth >= kDeepestFolder) {
                errors.push_back(systemError(shown, inner.valid() ? ELOOP : errno));
                continue;
            }
            emptyFolder(inner.get(), shown, depth + 1, errors);
            if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) errors.push_back(systemError(shown, errno));
        } else if (::unlinkat(folder, name.c_str(), 0) != 0) {  // a link goes, never its target
            errors.push_back(systemError(shown, errno));
        }
    }
}

std::uintmax_t sizeOf(int folder, int depth) {
    std::uintmax_t total = 0;
    for (const std::string& name : namesIn(folder)) {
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

// A regular file of this user, opened without following a link or blocking on a FIFO.
FileDescriptor openOwnFile(int folder, const char* name, int flags, mode_t mode = 0) {
    FileDescriptor file(::openat(folder, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
    if (!file.valid()) return file;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        errno = 0;  // opened, but not ours to use
        return {};
    }
    return file;
}

// When the pass that made the folder began, from our marker in it.
std::optional<WallClock::time_point> markedStart(int passFolder) {
    const FileDescriptor marker = openOwnFile(passFolder, kPassFolderMarker, O_RDONLY);
    if (!marker.valid()) return std::nullopt;
    char text[64] = {};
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

void writeAll(int fd, const std::string& text, const std::string& shownAs) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t now = ::write(fd, text.data() + written, text.size() - written);
        if (now < 0 && errno == EINTR) continue;
        if (now <= 0) throw std::runtime_error(systemError(shownAs + " yazılamadı", errno));
        written += static_cast<std::size_t>(now);
    }
}

}  // namespace

std::string MarkedBackup::copy(const TableFiles& table) {
    std::string folder = inner_.copy(table);
    const fs::path passFolder = fs::path(folder).parent_path();
    const std::lock_guard lock(mutex_);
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
    const FileDescriptor root = openFolder(passFolder.parent_path());
    const FileDescriptor folder = root.valid() ? openSubfolder(root.get(), passFolder.filename().string()) : FileDescriptor();
    if (!folder.valid()) throw std::runtime_error(systemError(passFolder.string(), errno));
    const FileDescriptor marker(::openat(folder.get(), kPassFolderMarker,
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!marker.valid()) {
        if (errno == EEXIST) return;
        throw std::runtime_error(systemError(passFolder.string(), errno));
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(passStart.time_since_epoch()).count();
    writeAll(marker.get(), "zrktamir " + std::to_string(seconds) + "\n", kPassFolderMarker);
}

OldCopies removeOldCopies(const fs::path& root, int retentionDays, WallClock::time_point now, const std::string& keep) {
    OldCopies result;
    if (retentionDays <= 0) return result;
    const FileDescriptor rootFolder = openFolder(root);
    if (!rootFolder.valid()) return result;  // no copies yet
    const auto oldest = now - std::chrono::hours(24) * retentionDays;
    // The pass folders' names: the date and time of the pass, maybe a number after.
    static const std::regex passFolderName(R"(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}(-\d+)?)");
    for (const std::string& name : namesIn(rootFolder.get())) {
        if (name == keep || !std::regex_match(name, passFolderName)) continue;
        struct stat info {};
        if (::fstatat(rootFolder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        const FileDescriptor folder = openSubfolder(rootFolder.get(), name);
        if (!folder.valid()) continue;
        const std::optional<WallClock::time_point> started = markedStart(folder.get());
        if (!started || *started >= oldest) continue;
        const std::string shown = (root / name).string();
        const std::size_t errorsBefore = result.errors.size();
        emptyFolder(folder.get(), shown, 1, result.errors);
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
    const FileDescriptor root = openFolder(folder.parent_path());
    const FileDescriptor opened = root.valid() ? openSubfolder(root.get(), folder.filename().string()) : FileDescriptor();
    return opened.valid() ? sizeOf(opened.get(), 1) : 0;
}

std::string passLogName(WallClock::time_point time) { return "zrktamir-" + localTime(time, "%Y-%m") + ".log"; }

void appendPassLog(const fs::path& root, WallClock::time_point time, const std::string& entry) {
    std::error_code error;
    if (!fs::exists(root, error)) {
        fs::create_directories(root, error);
        if (!error) fs::permissions(root, fs::perms::owner_all, error);
    }
    const FileDescriptor folder = openFolder(root);
    if (!folder.valid()) throw std::runtime_error(systemError(root.string(), errno));
    const std::string name = passLogName(time);
    const FileDescriptor log = openOwnFile(folder.get(), name.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (!log.valid())
        throw std::runtime_error((root / name).string() + " açılamadı (" +
                                 (errno != 0 ? std::strerror(errno) : "bu kullanıcının düz dosyası değil") + ")");
    writeAll(log.get(), localTime(time, "%Y-%m-%d %H:%M:%S ") + entry + (entry.ends_with('\n') ? "" : "\n"),
             (root / name).string());
}

}  // namespace zrk::gui
