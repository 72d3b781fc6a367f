/*
 * Windows code uses these helpers for three jobs: converting text between UTF-8 and UTF-16,
 * turning Windows error codes into errno values, and wrapping Windows handles as C runtime
 * descriptors. childPath rebuilds a folder descriptor's path through pathOf and appends one
 * checked name. openNoReparse then opens that path without following a reparse point, and every
 * failure leaves errno set. OwnerOnly owns a security descriptor parsed from SDDL and lends out
 * SECURITY_ATTRIBUTES that point into it, so an OwnerOnly must outlive every call that uses
 * attributes().
 */
#include "platform/windows/win32.h"

#include <io.h>
#include <fcntl.h>
#include <sddl.h>

#include <cerrno>
#include <stdexcept>

namespace zrk::platform::win32 {

std::wstring wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    // The first call, with a null buffer, returns how many UTF-16 units are needed, and the second
    // fills a string of exactly that size. A failing call returns 0, which leaves the result
    // empty.
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), size);
    return text;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    // This uses the same two passes as wide: first measure in bytes, then convert into a buffer of
    // that size.
    const int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), text.data(), size, nullptr, nullptr);
    return text;
}

// Several Windows codes collapse into one errno value, and any code not listed becomes EIO, so
// callers cannot tell those codes apart.
int errnoFor(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EBUSY;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_NOT_SUPPORTED: return ENOSYS;
    default: return EIO;
    }
}

void setErrnoFromLastError() { errno = errnoFor(GetLastError()); }

// _get_osfhandle yields -1 for a descriptor that is not open, and -1 reinterpreted as a handle is
// INVALID_HANDLE_VALUE, which is the value childPath tests for.
HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

int adopt(HANDLE handle, bool readOnly) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), readOnly ? _O_RDONLY : 0);
    // Ownership passes to adopt in every case: on failure it closes the handle itself, so the
    // caller must not close it again.
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return fd;
}

std::wstring pathOf(HANDLE handle) {
    std::wstring path(512, L'\0');
    for (;;) {
        const DWORD size = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (size == 0) return {};
        // A return smaller than the buffer is the path's length without its terminator. A larger
        // return is the size needed including the terminator. For example, a 600-character path
        // first returns 601, the buffer grows to 602, the retry returns 600, and the string is cut
        // to 600.
        if (size < path.size()) {
            path.resize(size);
            return path;
        }
        path.resize(size + 1);
    }
}

bool childPath(int folder, const std::string& name, std::wstring& path) {
    // A colon is refused along with the separators, so a name cannot reach a drive or a data
    // stream.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    const HANDLE handle = handleOf(folder);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    path = pathOf(handle);
    if (path.empty()) {
        setErrnoFromLastError();
        return false;
    }
    // A root path already ends in a backslash, so one is added only when it is missing.
    if (path.back() != L'\\') path += L'\\';
    path += wide(name);
    return true;
}

HANDLE openNoReparse(const std::wstring& path, DWORD access, DWORD disposition, DWORD attributes,
                     SECURITY_ATTRIBUTES* security) {
    // FILE_SHARE_DELETE is left out: while we hold it, nobody renames it away.
    const HANDLE handle = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, security, disposition,
                                      attributes | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        setErrnoFromLastError();
        return handle;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) {
        setErrnoFromLastError();
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    // Because the handle was opened with FILE_FLAG_OPEN_REPARSE_POINT, it refers to the link
    // itself, and its attributes show whether a reparse point sits at the path.
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        CloseHandle(handle);
        errno = ELOOP;
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

OwnerOnly::OwnerOnly() {
    // Protected (P): nothing inherited from the folder above widens it.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)(A;;FA;;;SY)(A;;FA;;;BA)",
                                                              SDDL_REVISION_1, &descriptor_, nullptr))
        throw std::runtime_error("güvenlik tanımı kurulamadı");
    // attributes_ points at descriptor_, which the destructor frees; copying is deleted so that
    // the descriptor is freed only once.
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor_;
    attributes_.bInheritHandle = FALSE;
}

OwnerOnly::~OwnerOnly() { LocalFree(descriptor_); }

}  // namespace zrk::platform::win32
