#include "settings/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "files/folder.h"

namespace zrk::settings {
namespace {

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

using files::FileDescriptor;

// Closing can report a late write error, so it is checked where it matters.
void closeChecked(FileDescriptor& fd, const std::string& what) {
    if (fd.close() != 0) throwErrno(what);
}

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!committed_) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& path() const { return path_; }
    void commit() { committed_ = true; }

private:
    std::string path_;
    bool committed_ = false;
};

std::filesystem::path folderOf(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// Writes go to the file a symbolic link points at, so the link stays a link.
std::filesystem::path resolved(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_symlink(file, error)) return file;
    std::filesystem::path target = std::filesystem::weakly_canonical(file, error);
    return error ? file : target;
}

// Rewrites an existing file through its own descriptor: the way to keep an
// owner that a new file could not be given. Not atomic, so only the fallback.
void rewriteInPlace(int fd, std::string_view bytes, const std::string& file) {
    if (::lseek(fd, 0, SEEK_SET) != 0) throwErrno("write " + file);
    files::writeAll(fd, bytes, file);
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) throwErrno("write " + file);
    if (::fsync(fd) != 0) throwErrno("write " + file);
}

}  // namespace

std::optional<std::string> readFileIfPresent(const std::filesystem::path& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throwErrno("open " + file.string());
    }
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            throwErrno("read " + file.string());
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

void replaceFileContents(const std::filesystem::path& file, std::string_view bytes, unsigned newFileMode) {
    const std::filesystem::path target = resolved(file);
    // The file itself must be writable: a rename would otherwise replace a file
    // its owner made read-only, because only the folder's permissions count.
    // O_NONBLOCK: a FIFO in its place fails instead of waiting for a reader.
    FileDescriptor existing(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!existing.valid() && errno != ENOENT) throwErrno("open " + target.string());
    struct stat status {};
    if (existing.valid() && ::fstat(existing.get(), &status) != 0) throwErrno("stat " + target.string());

    std::string name = (folderOf(target) / ("." + target.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC));  // mode 0600
    if (!fd.valid()) throwErrno("create a temporary file beside " + target.string());
    TemporaryFile temporary(name);

    if (existing.valid()) {
        if (::fchown(fd.get(), status.st_uid, status.st_gid) != 0) {
            // Only a privileged process may give a file away: rather than hand the
            // settings to another owner, write them into the file itself.
            rewriteInPlace(existing.get(), bytes, target.string());
            closeChecked(existing, "close " + target.string());
            return;
        }
        // After fchown, which may clear the set-id bits.
        if (::fchmod(fd.get(), status.st_mode & 07777) != 0) throwErrno("chmod " + name);
    } else if (::fchmod(fd.get(), newFileMode) != 0) {
        throwErrno("chmod " + name);
    }
    files::writeAll(fd.get(), bytes, name);
    if (::fsync(fd.get()) != 0) throwErrno("fsync " + name);
    closeChecked(fd, "close " + name);
    if (::rename(name.c_str(), target.c_str()) != 0) throwErrno("rename " + name);
    temporary.commit();
}

void syncFileAndFolder(const std::filesystem::path& file) {
    const std::filesystem::path target = resolved(file);
    FileDescriptor fd(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT || errno == ENOTDIR) return;
        throwErrno("open " + target.string());
    }
    if (::fsync(fd.get()) != 0) throwErrno("fsync " + target.string());
    // The content is on disk now. Flushing the folder entry as well is worth a
    // try, but a folder we may not open or a file system that does not flush
    // folders does not make the saved settings unsaved.
    FileDescriptor folderFd(::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.valid()) static_cast<void>(::fsync(folderFd.get()));
}

}  // namespace zrk::settings
