/*
 * Opens folders and regular files relative to folder descriptors, reads and writes whole contents
 * with EINTR retries, and replaces files through a temporary and a rename. File opens go through
 * openNoWait and then requireRegular, so a final link (except in openRegularFile), a FIFO or a
 * device ends in an exception instead of a wait. Replacement creates a hidden, randomly named
 * temporary beside the target, the caller writes through fd(), and commit fsyncs, closes and
 * renames it over the name, then syncs the folder. A Replacement destroyed before commit removes
 * its temporary. replaceFileAt runs that sequence for one buffer, and replaceFile first opens the
 * parent folder.
 */
#include "files/folder.h"

#include "files/folder_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system.h"

namespace zrk::files {
namespace {

// Reads errno when it runs, so it must be called before anything else can change errno.
[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// O_NOFOLLOW makes a link in the last component fail, and O_DIRECTORY makes anything but a folder
// fail.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int accessFlags(Access access) {
    switch (access) {
        case Access::read: return O_RDONLY;
        case Access::write: return O_WRONLY;
        case Access::readWrite: return O_RDWR;
    }
    // Reached only for a value outside the enumerators.
    return O_RDONLY;
}

// Opens without following a link and without waiting: a FIFO opened for
// reading would wait for a writer, and a device could wait for anything.
// O_NOCTTY: a terminal never becomes ours.
int openNoWait(int folder, const std::string& name, Access access, bool followLink = false) {
    int fd = -1;
    // Only openRegularFile passes true; every other caller refuses a final link.
    const int noFollow = followLink ? 0 : O_NOFOLLOW;
    do {
        fd = ::openat(folder, name.c_str(), accessFlags(access) | noFollow | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The descriptor is handed back only when fstat reports a regular file; otherwise this throws.
FileDescriptor requireRegular(FileDescriptor fd, const std::string& name) {
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) throwErrno("stat " + name);
    if (!S_ISREG(status.st_mode)) throw NotARegularFile(name);
    return fd;
}

std::string randomSuffix() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[8] = {};
    platform::randomBytes(bytes, sizeof bytes);
    std::string suffix;
    // The size minus one leaves out the terminating null, so indices run from 0 to 61 and eight
    // characters come out.
    for (unsigned char byte : bytes) suffix += kLetters[byte % (sizeof kLetters - 1)];
    return suffix;
}

}  // namespace

FileDescriptor openFolder(const std::filesystem::path& folder) {
    // Links in earlier components of the path are still followed; O_NOFOLLOW guards only the last
    // one.
    FileDescriptor fd(::open(folder.c_str(), kFolderFlags));
    if (!fd.valid()) throwErrno("open folder " + folder.string());
    return fd;
}

FileDescriptor openFolderAt(int parent, const std::string& name) {
    FileDescriptor fd(::openat(parent, name.c_str(), kFolderFlags));
    if (!fd.valid()) throwErrno("open folder " + name);
    return fd;
}

FileDescriptor openRegularFile(const std::filesystem::path& path) {
    FileDescriptor fd(openNoWait(AT_FDCWD, path.string(), Access::read, true));
    if (!fd.valid()) throwErrno("open " + path.string());
    return requireRegular(std::move(fd), path.string());
}

// Reads to end of file and throws FileTooLarge before appending a chunk that would pass limit.
// With limit 10000, 8192 bytes held and 2000 more read, 10192 > 10000 throws; a file of exactly
// limit bytes is returned. An empty file returns an empty string.
std::string readAllBounded(int fd, std::size_t limit, const std::string& name) {
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            throwErrno("read " + name);
        }
        if (got == 0) return bytes;
        if (bytes.size() + static_cast<std::size_t>(got) > limit) throw FileTooLarge(name, limit);
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

FileDescriptor openRegularFileAt(int folder, const std::string& name, Access access) {
    FileDescriptor fd(openNoWait(folder, name, access));
    if (!fd.valid()) throwErrno("open " + name);
    return requireRegular(std::move(fd), name);
}

FileDescriptor openRegularFileIfPresentAt(int folder, const std::string& name, Access access) {
    FileDescriptor fd(openNoWait(folder, name, access));
    if (!fd.valid()) {
        // Only a missing name yields an empty descriptor; every other failure throws.
        if (errno == ENOENT) return {};
        throwErrno("open " + name);
    }
    return requireRegular(std::move(fd), name);
}

FileDescriptor createFileAt(int folder, const std::string& name, unsigned mode) {
    // O_EXCL fails with EEXIST on any existing name, which Replacement relies on to pick another
    // suffix.
    FileDescriptor fd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                               static_cast<mode_t>(mode & 0600)));
    if (!fd.valid()) throwErrno("create " + name);
    // Created no wider than owner-only, then given its mode: the umask may
    // have narrowed it, and a wider mode is the caller's explicit choice.
    if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) {
        // errno is kept before unlinkat can overwrite it.
        const int error = errno;
        ::unlinkat(folder, name.c_str(), 0);
        throw std::system_error(error, std::generic_category(), "chmod " + name);
    }
    return fd;
}

void writeAll(int fd, std::string_view bytes, const std::string& what) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throwErrno("write " + what);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Names the temporary ".<name>.<8 random letters>" and retries only on EEXIST, 101 attempts in all
// (0 through 100) before rethrowing.
Replacement::Replacement(int folder, std::string name, unsigned mode) : folder_(folder), name_(std::move(name)) {
    for (int attempt = 0;; ++attempt) {
        temporary_ = "." + name_ + "." + randomSuffix();
        try {
            file_ = createFileAt(folder_, temporary_, mode);
            return;
        } catch (const std::system_error& error) {
            if (error.code() != std::errc::file_exists || attempt == 100) throw;
        }
    }
}

Replacement::~Replacement() {
    if (!committed_) {
        // The descriptor is closed before the temporary's name is removed.
        file_.reset();
        ::unlinkat(folder_, temporary_.c_str(), 0);
    }
}

void Replacement::commit() {
    // fsync comes before the rename so that the new name never points at unwritten data. If any
    // step throws, committed_ stays false and the destructor removes the temporary.
    if (::fsync(file_.get()) != 0) throwErrno("fsync " + temporary_);
    if (file_.close() != 0) throwErrno("close " + temporary_);
    if (::renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) throwErrno("rename " + temporary_);
    // Set right after the rename, so the destructor no longer touches the temporary's name.
    committed_ = true;
    syncFolder(folder_);
}

void replaceFileAt(int folder, const std::string& name, std::string_view bytes, unsigned mode) {
    Replacement replacement(folder, name, mode);
    writeAll(replacement.fd(), bytes, replacement.temporaryName());
    replacement.commit();
}

// The fsync result is discarded, so a failed folder sync never undoes a commit that has already
// renamed.
void syncFolder(int folder) noexcept { static_cast<void>(::fsync(folder)); }

void replaceFile(const std::filesystem::path& file, std::string_view bytes, unsigned mode) {
    // A bare name such as "x.conf" has no parent path, so "." stands for the working folder.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    const FileDescriptor folderFd = openFolderPath(folder);
    replaceFileAt(folderFd.get(), file.filename().string(), bytes, mode);
}

// Returns an empty list, without throwing, when dup or fdopendir fails; names come in readdir
// order, with "." and ".." left out.
std::vector<std::string> namesIn(int folder) {
    std::vector<std::string> names;
    const int own = ::dup(folder);  // closedir closes the descriptor it was given
    if (own < 0) return names;
    DIR* listing = ::fdopendir(own);
    if (listing == nullptr) {
        ::close(own);
        return names;
    }
    ::rewinddir(listing);  // a dup shares its position with `folder`
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(listing);
    return names;
}

}  // namespace zrk::files
