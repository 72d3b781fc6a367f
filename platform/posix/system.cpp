/*
 * Maps each platform service onto its POSIX or Linux call. The three status functions pass a
 * struct stat through fill, and the thin wrappers return the call's own result and leave errno as
 * the call set it. Only executablePath, randomBytes and writePrivateTemporaryFile throw; the Linux
 * /proc tree supplies the executable, working folder and open-file paths.
 */
#include "platform/system.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace zrk::platform {
namespace {

void fill(FileStatus& status, const struct stat& found) {
    status.kind = S_ISREG(found.st_mode)   ? FileStatus::Kind::regular
                  : S_ISDIR(found.st_mode) ? FileStatus::Kind::folder
                                           : FileStatus::Kind::other;
    status.size = static_cast<std::uint64_t>(found.st_size);
    // The third identity slot is always 0 here; device and inode alone tell files apart.
    status.identity = {static_cast<std::uint64_t>(found.st_dev), static_cast<std::uint64_t>(found.st_ino), 0};
    status.changeTime = found.st_ctime;
    // Uses the effective user id, so root or the account the process runs as counts as trusted.
    status.ownerTrusted = found.st_uid == 0 || found.st_uid == ::geteuid();
    status.othersMayWrite = (found.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    status.othersGuarded = (found.st_mode & S_ISVTX) != 0;
}

}  // namespace

std::string systemErrorText(int error) { return std::strerror(error); }

std::filesystem::path executablePath() {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw std::runtime_error("Programın klasörü bulunamadı: " + error.message());
    return executable;
}

std::string hostName() {
    char name[256] = {};
    // Passing one byte less than the buffer keeps its last byte zero, so a truncated name still
    // ends in a null.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::tm localTime(std::time_t seconds) {
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return local;
}

std::tm universalTime(std::time_t seconds) {
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    return utc;
}

bool isOutOfSpace(int error) { return error == ENOSPC || error == EDQUOT; }

void randomBytes(void* buffer, std::size_t size) {
    // Anything but exactly size bytes, a short count included, throws.
    if (::getrandom(buffer, size, 0) != static_cast<ssize_t>(size))
        throw std::system_error(errno, std::generic_category(), "getrandom");
}

int statusOf(int fd, FileStatus& status) {
    struct stat found {};
    if (::fstat(fd, &found) != 0) return -1;
    fill(status, found);
    return 0;
}

int statusAt(int folder, const std::string& name, FileStatus& status) {
    struct stat found {};
    // A link is described, not followed, so it comes out as Kind::other.
    if (::fstatat(folder, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    fill(status, found);
    return 0;
}

int statusOfPath(const std::filesystem::path& path, FileStatus& status) {
    struct stat found {};
    // Unlike statusAt, stat follows links to their target.
    if (::stat(path.c_str(), &found) != 0) return -1;
    fill(status, found);
    return 0;
}

long long readAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    // pread leaves the descriptor's file offset where it was.
    return ::pread(fd, buffer, size, static_cast<off_t>(offset));
}

int syncFile(int fd) { return ::fsync(fd); }

int makeFolder(const std::filesystem::path& folder, unsigned mode) {
    return ::mkdir(folder.c_str(), static_cast<mode_t>(mode));
}

int makeFolderAt(int folder, const std::string& name, unsigned mode) {
    return ::mkdirat(folder, name.c_str(), static_cast<mode_t>(mode));
}

int removeFileAt(int folder, const std::string& name) { return ::unlinkat(folder, name.c_str(), 0); }

int removeFolderAt(int folder, const std::string& name) { return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR); }

int setMode(int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)); }

// Only builds the path; nothing checks that the process exists.
std::filesystem::path workingFolderOf(int pid) { return "/proc/" + std::to_string(pid) + "/cwd"; }

std::optional<bool> othersMayRead(const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    std::error_code error;
    // fs::status follows links, so the target's permissions are tested; any error gives nullopt.
    const fs::perms permissions = fs::status(file, error).permissions();
    if (error) return std::nullopt;
    return (permissions & (fs::perms::group_read | fs::perms::others_read)) != fs::perms::none;
}

std::string ownerOnlyAdvice() { return "chmod 600 ile yalnız sahibine açın"; }

std::filesystem::path pathOfOpenFile(int fd) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    // An empty path when the descriptor is not open or /proc cannot be read.
    return error ? std::filesystem::path() : path;
}

bool isReadable(const std::filesystem::path& file) {
    // O_NONBLOCK keeps a FIFO opened for reading from waiting for a writer.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::filesystem::path writePrivateTemporaryFile(const std::string& prefix, const std::string& suffix,
                                                std::string_view content) {
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. With prefix "q" and suffix ".sql" the template
    // is "/tmp/qXXXXXX.sql", and the suffix length tells mkostemps where the six X's end.
    std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "XXXXXX" + suffix;
    const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);  // mode 0600
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "create " + name);
    // A single write; a short count counts as failure, the file is still closed and then removed.
    const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    if (::close(fd) != 0 || !written) {
        // errno is kept before unlink can change it.
        const int error = errno;
        ::unlink(name.c_str());
        throw std::system_error(error, std::generic_category(), "write " + name);
    }
    return name;
}

}  // namespace zrk::platform
