// files/folder.h on Windows: handles opened with FILE_FLAG_OPEN_REPARSE_POINT
// (a symbolic link or junction is refused, never followed), new files made
// with CREATE_NEW, and a folder's entries reached through the path its open
// handle has now; the folder handle is held without FILE_SHARE_DELETE, so it
// cannot be renamed away meanwhile.
#include "files/folder.h"

#include <io.h>

#include <cerrno>

#include "platform/system.h"
#include "platform/windows/win32.h"

namespace zrk::files {
namespace {

using platform::win32::adopt;
using platform::win32::childPath;
using platform::win32::openNoReparse;

// Relies on errno having been set by the step that just failed.
[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Lists entries and reads attributes and security, with no write or delete right, so nothing can
// be changed through a folder handle opened here.
constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;

// Every access also gets attribute and security reads, so statusOf can fill in a FileStatus, ACL
// checks included, from the same descriptor; a value outside the enum falls back to read.
DWORD accessRights(Access access) {
    constexpr DWORD kAlways = FILE_READ_ATTRIBUTES | READ_CONTROL;
    switch (access) {
        case Access::read: return GENERIC_READ | kAlways;
        case Access::write: return GENERIC_WRITE | kAlways;
        case Access::readWrite: return GENERIC_READ | GENERIC_WRITE | kAlways;
    }
    return GENERIC_READ | kAlways;
}

// The handle is closed here when the object is not a directory, since adopt has not yet taken it;
// the result is -1 with errno set, or the new descriptor.
int openFolderPath(const std::wstring& path) {
    const HANDLE handle = openNoReparse(path, kFolderAccess, OPEN_EXISTING, 0);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        CloseHandle(handle);
        errno = ENOTDIR;
        return -1;
    }
    return adopt(handle, true);
}

// Builds the child's path from the folder handle's present path; any failure yields -1.
int openFileNoReparse(int folder, const std::string& name, Access access) {
    std::wstring path;
    if (!childPath(folder, name, path)) return -1;
    const HANDLE handle = openNoReparse(path, accessRights(access), OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    return adopt(handle, access == Access::read);
}

// The check is made on the open descriptor, not the name, so what is checked is what is used; a
// folder or reparse point (kind other) throws NotARegularFile.
FileDescriptor requireRegular(FileDescriptor fd, const std::string& name) {
    platform::FileStatus status;
    if (platform::statusOf(fd.get(), status) != 0) throwErrno("stat " + name);
    if (status.kind != platform::FileStatus::Kind::regular) throw NotARegularFile(name);
    return fd;
}

std::string randomSuffix() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[8] = {};
    platform::randomBytes(bytes, sizeof bytes);
    std::string suffix;
    // The size minus one leaves out the terminating NUL, so each byte picks one of 36 letters and
    // digits.
    for (unsigned char byte : bytes) suffix += kLetters[byte % (sizeof kLetters - 1)];
    return suffix;
}

}  // namespace

FileDescriptor openFolder(const std::filesystem::path& folder) {
    FileDescriptor fd(openFolderPath(folder.wstring()));
    if (!fd.valid()) throwErrno("open folder " + folder.string());
    return fd;
}

FileDescriptor openFolderAt(int parent, const std::string& name) {
    std::wstring path;
    if (!childPath(parent, name, path)) throwErrno("open folder " + name);
    FileDescriptor fd(openFolderPath(path));
    if (!fd.valid()) throwErrno("open folder " + name);
    return fd;
}

FileDescriptor openRegularFileAt(int folder, const std::string& name, Access access) {
    FileDescriptor fd(openFileNoReparse(folder, name, access));
    if (!fd.valid()) throwErrno("open " + name);
    return requireRegular(std::move(fd), name);
}

// Only an absent name gives an empty descriptor; other failures, and an object that is not a
// regular file, still throw.
FileDescriptor openRegularFileIfPresentAt(int folder, const std::string& name, Access access) {
    FileDescriptor fd(openFileNoReparse(folder, name, access));
    if (!fd.valid()) {
        if (errno == ENOENT) return {};
        throwErrno("open " + name);
    }
    return requireRegular(std::move(fd), name);
}

FileDescriptor createFileAt(int folder, const std::string& name, unsigned mode) {
    std::wstring path;
    if (!childPath(folder, name, path)) throwErrno("create " + name);
    // Owner-only from the first moment unless others were meant to read it.
    platform::win32::OwnerOnly ownerOnly;
    SECURITY_ATTRIBUTES* security = (mode & 077) == 0 ? ownerOnly.attributes() : nullptr;
    // CREATE_NEW fails when the name exists; Replacement relies on that failure arriving as
    // errc::file_exists. Others may only read while the handle is open, since FILE_SHARE_DELETE is
    // not given.
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES | READ_CONTROL | DELETE,
                                      FILE_SHARE_READ, security, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        platform::win32::setErrnoFromLastError();
        throwErrno("create " + name);
    }
    FileDescriptor fd(adopt(handle, false));
    if (!fd.valid()) throwErrno("create " + name);
    return fd;
}

// Same 2^30-byte pieces as elsewhere, through the C runtime's _write on the descriptor.
void writeAll(int fd, std::string_view bytes, const std::string& what) {
    while (!bytes.empty()) {
        const unsigned chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<unsigned>(bytes.size());
        const int written = ::_write(fd, bytes.data(), chunk);
        if (written < 0) throwErrno("write " + what);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Retries a taken temporary name up to 101 times; any other error is rethrown at once.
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
        // The handle is closed first: it was opened without FILE_SHARE_DELETE, so deleting the
        // name while it is open would fail.
        file_.reset();
        platform::removeFileAt(folder_, temporary_);
    }
}

// Order matters: flush to disk, close (for the same sharing reason as above), then move;
// committed_ is set only after the move succeeds.
void Replacement::commit() {
    if (platform::syncFile(file_.get()) != 0) throwErrno("fsync " + temporary_);
    if (file_.close() != 0) throwErrno("close " + temporary_);
    std::wstring from;
    std::wstring to;
    if (!childPath(folder_, temporary_, from) || !childPath(folder_, name_, to)) throwErrno("rename " + temporary_);
    // A name that is a link or junction is replaced as a name: MoveFileEx
    // never writes through it.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        platform::win32::setErrnoFromLastError();
        throwErrno("rename " + temporary_);
    }
    committed_ = true;
}

// If writing or commit throws, the Replacement destructor removes the temporary file.
void replaceFileAt(int folder, const std::string& name, std::string_view bytes, unsigned mode) {
    Replacement replacement(folder, name, mode);
    writeAll(replacement.fd(), bytes, replacement.temporaryName());
    replacement.commit();
}

// NTFS writes a folder's entries with the files' own metadata.
void syncFolder(int) noexcept {}

// The folder is made absolute before it is opened, and the name is given to replaceFileAt in
// UTF-8.
void replaceFile(const std::filesystem::path& file, std::string_view bytes, unsigned mode) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    const FileDescriptor folderFd = openFolder(std::filesystem::absolute(folder));
    replaceFileAt(folderFd.get(), platform::win32::narrow(file.filename().wstring()), bytes, mode);
}

// Lists with the pattern "*" under the folder's present path, skipping "." and ".."; any failure
// to start the search gives an empty list.
std::vector<std::string> namesIn(int folder) {
    std::vector<std::string> names;
    std::wstring pattern;
    if (!childPath(folder, "*", pattern)) return names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(platform::win32::narrow(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

}  // namespace zrk::files
