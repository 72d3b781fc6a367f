/*
 * Implements platform/system.h on Windows: file status and trust, time conversion, random bytes,
 * folder and file changes, and private temporary files. Status comes from an open handle through
 * fillStatus, which records kind, size, identity and change time, then calls fillTrust to judge
 * the owner and the DACL through broadGroupsMay. Most calls set errno from the Win32 error and
 * return -1, so callers keep POSIX-style checks; some throw std::system_error instead. Where a
 * mode grants nothing to group or others, win32::OwnerOnly provides the owner-only security.
 */
#include "platform/system.h"

#include <winsock2.h>

#include "platform/windows/win32.h"

#include <aclapi.h>
#include <bcrypt.h>
#include <io.h>
#include <sddl.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace zrk::platform {
namespace {

using win32::wide;

// 11644473600 is the number of seconds from 1601 to 1970; e.g. 116444736000000000 ticks gives
// 11644473600 − 11644473600 = 0, the Unix epoch; the part below a second is dropped.
std::time_t fromFileTime(LARGE_INTEGER time) {
    // 100-ns steps since 1601-01-01.
    return static_cast<std::time_t>(time.QuadPart / 10000000LL - 11644473600LL);
}

// False when the well-known SID cannot be built, so an unknown type never matches.
bool sameSid(PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    return CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

// Tries a 256-byte buffer first and retries with the size the system asks for; any failure reads
// as "not this user", so the owner is then not trusted.
bool isCurrentUser(PSID sid) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    std::vector<BYTE> buffer(256);
    DWORD size = 0;
    bool same = false;
    if (GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size) ||
        (GetLastError() == ERROR_INSUFFICIENT_BUFFER &&
         (buffer.resize(size), GetTokenInformation(token, TokenUser, buffer.data(), size, &size))))
        same = EqualSid(sid, reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
    CloseHandle(token);
    return same;
}

// Accounts that stand for everybody on the machine.
bool isBroadGroup(PSID sid) {
    return sameSid(sid, WinWorldSid) || sameSid(sid, WinBuiltinUsersSid) || sameSid(sid, WinAuthenticatedUserSid) ||
           sameSid(sid, WinInteractiveSid) || sameSid(sid, WinAnonymousSid);
}

// Whether the ACL grants any of `rights` to everybody on the machine; a
// missing ACL grants everything.
bool broadGroupsMay(PACL dacl, DWORD rights) {
    // Only access-allowed entries that apply to the object itself count; inherit-only entries
    // affect children alone.
    if (dacl == nullptr) return true;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
        const auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        // The SID is stored inline in the ACE, starting at SidStart.
        if (isBroadGroup(const_cast<DWORD*>(&ace->SidStart)) && (ace->Mask & rights) != 0) return true;
    }
    return false;
}

// Owner and ACL in the terms of the trust checks: the owner must be the
// administrators, SYSTEM or this account; a right to add or write entries
// given to everybody is what group or world write is on POSIX, and a right to
// delete others' entries (FILE_DELETE_CHILD) is what the missing sticky bit is.
void fillTrust(HANDLE handle, FileStatus& status) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // When the owner and ACL cannot be read, the stricter answer is taken: owner untrusted and
    // others able to write.
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        status.ownerTrusted = false;
        status.othersMayWrite = true;
        return;
    }
    status.ownerTrusted = owner != nullptr && (sameSid(owner, WinBuiltinAdministratorsSid) ||
                                               sameSid(owner, WinLocalSystemSid) || isCurrentUser(owner));
    // WRITE_DAC and WRITE_OWNER count as writing, since whoever holds them can grant themselves
    // any other right.
    constexpr DWORD kWrite = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | DELETE |
                             GENERIC_WRITE | GENERIC_ALL;
    constexpr DWORD kDeleteOthers = FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;
    status.othersMayWrite = broadGroupsMay(dacl, kWrite);
    status.othersGuarded = !broadGroupsMay(dacl, kDeleteOthers);
    // Owner and DACL point into this descriptor, so they must not be used after it is freed.
    LocalFree(descriptor);
}

int fillStatus(HANDLE handle, FileStatus& status) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) {
        win32::setErrnoFromLastError();
        return -1;
    }
    const DWORD attributes = information.dwFileAttributes;
    // Reparse points are tested first, so a junction, though also a directory, is kind other,
    // never folder.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || GetFileType(handle) != FILE_TYPE_DISK)
        status.kind = FileStatus::Kind::other;
    else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        status.kind = FileStatus::Kind::folder;
    else
        status.kind = FileStatus::Kind::regular;
    status.size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    // FILE_ID_INFO: the 128-bit number that ReFS needs; the older 64-bit
    // index where the file system has no other.
    FILE_ID_INFO id{};
    // Identity is (volume, low word, high word); without FileIdInfo the 64-bit index fills the
    // middle and the last word is 0.
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
        std::uint64_t words[2] = {};
        std::memcpy(words, id.FileId.Identifier, sizeof words);
        status.identity = {id.VolumeSerialNumber, words[0], words[1]};
    } else {
        status.identity = {information.dwVolumeSerialNumber,
                           (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow,
                           0};
    }
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        status.changeTime = fromFileTime(basic.ChangeTime);
    fillTrust(handle, status);
    return 0;
}

// Closes the handle whatever the result; statusOf does not call this because it reads a
// descriptor's handle, which stays open.
int statusOfHandle(HANDLE handle, FileStatus& status) {
    const int result = fillStatus(handle, status);
    CloseHandle(handle);
    return result;
}

}  // namespace

std::string systemErrorText(int error) { return std::strerror(error); }

// GetModuleFileNameW truncates and returns the full buffer size when the path does not fit, so the
// buffer doubles until the result is shorter, e.g. 260, then 520.
std::filesystem::path executablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (size == 0)
            throw std::runtime_error("Programın klasörü bulunamadı: " + systemErrorText(win32::errnoFor(GetLastError())));
        if (size < path.size()) {
            path.resize(size);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string hostName() {
    // The name the server reports as @@hostname is the computer's NetBIOS-free
    // DNS host name, as gethostname() gives it.
    wchar_t name[256] = {};
    DWORD size = 256;
    // On success `size` holds the characters written without the NUL; failure gives an empty name.
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return {};
    return win32::narrow(std::wstring_view(name, size));
}

std::tm localTime(std::time_t seconds) {
    std::tm local{};
    localtime_s(&local, &seconds);
    return local;
}

std::tm universalTime(std::time_t seconds) {
    std::tm utc{};
    gmtime_s(&utc, &seconds);
    return utc;
}

bool isOutOfSpace(int error) { return error == ENOSPC; }

// The size is cast to ULONG, and any non-zero NTSTATUS is reported as EIO.
void randomBytes(void* buffer, std::size_t size) {
    if (BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        throw std::system_error(EIO, std::generic_category(), "BCryptGenRandom");
}

int statusOf(int fd, FileStatus& status) {
    const HANDLE handle = win32::handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    return fillStatus(handle, status);
}

int statusAt(int folder, const std::string& name, FileStatus& status) {
    std::wstring path;
    if (!win32::childPath(folder, name, path)) return -1;
    // FILE_FLAG_OPEN_REPARSE_POINT gives a link's own status (kind other) instead of its target's;
    // backup semantics lets folders open. statusOfPath below leaves out the first flag and so
    // follows links.
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        win32::setErrnoFromLastError();
        return -1;
    }
    return statusOfHandle(handle, status);
}

int statusOfPath(const std::filesystem::path& path, FileStatus& status) {
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        win32::setErrnoFromLastError();
        return -1;
    }
    return statusOfHandle(handle, status);
}

long long readAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    const HANDLE handle = win32::handleOf(fd);
    // The offset goes in OVERLAPPED, so this read does not move the descriptor's file position;
    // each read is capped at 2^30 bytes.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!ReadFile(handle, buffer, wanted, &got, &at)) {
        // Reading at or past the end reports ERROR_HANDLE_EOF, which is returned as 0 bytes, as
        // pread does.
        if (GetLastError() == ERROR_HANDLE_EOF) return 0;
        win32::setErrnoFromLastError();
        return -1;
    }
    return got;
}

int syncFile(int fd) {
    if (!FlushFileBuffers(win32::handleOf(fd))) {
        win32::setErrnoFromLastError();
        return -1;
    }
    return 0;
}

int makeFolder(const std::filesystem::path& folder, unsigned mode) {
    win32::OwnerOnly ownerOnly;
    // With group or other bits set, e.g. 0755, the folder takes the ACL inherited from its parent.
    if (!CreateDirectoryW(folder.c_str(), (mode & 077) == 0 ? ownerOnly.attributes() : nullptr)) {
        win32::setErrnoFromLastError();
        return -1;
    }
    return 0;
}

int makeFolderAt(int folder, const std::string& name, unsigned mode) {
    std::wstring path;
    if (!win32::childPath(folder, name, path)) return -1;
    return makeFolder(path, mode);
}

int removeFileAt(int folder, const std::string& name) {
    std::wstring path;
    if (!win32::childPath(folder, name, path)) return -1;
    if (!DeleteFileW(path.c_str())) {
        win32::setErrnoFromLastError();
        return -1;
    }
    return 0;
}

int removeFolderAt(int folder, const std::string& name) {
    std::wstring path;
    if (!win32::childPath(folder, name, path)) return -1;
    if (!RemoveDirectoryW(path.c_str())) {
        win32::setErrnoFromLastError();
        return -1;
    }
    return 0;
}

int setMode(int fd, unsigned mode) {
    // Only narrowing is done; the owner-only DACL is set as protected, so entries inherited from
    // the parent stop applying.
    if ((mode & 077) != 0) return 0;  // the inherited ACL stays
    win32::OwnerOnly ownerOnly;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(ownerOnly.descriptor(), &present, &dacl, &defaulted);
    const DWORD result = SetSecurityInfo(win32::handleOf(fd), SE_FILE_OBJECT,
                                         DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                         nullptr, dacl, nullptr);
    if (result != ERROR_SUCCESS) {
        errno = win32::errnoFor(result);
        return -1;
    }
    return 0;
}

std::filesystem::path workingFolderOf(int) {
    // Another process's working folder is not something Windows shows.
    return {};
}

std::optional<bool> othersMayRead(const std::filesystem::path& file) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    // nullopt when the ACL cannot be read; a missing ACL counts as readable by all.
    if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return std::nullopt;
    const bool may = broadGroupsMay(dacl, FILE_READ_DATA | GENERIC_READ | GENERIC_ALL);
    LocalFree(descriptor);
    return may;
}

std::string ownerOnlyAdvice() {
    return "icacls ile devralınan izinleri kaldırıp yalnız sahibine açın: icacls DOSYA /inheritance:r /grant:r %USERNAME%:F";
}

// Drops the long-path prefix, e.g. "\\?\C:\x" becomes "C:\x" and "\\?\UNC\srv\share" becomes
// "\\srv\share".
std::filesystem::path pathOfOpenFile(int fd) {
    std::wstring path = win32::pathOf(win32::handleOf(fd));
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
    if (path.rfind(L"\\\\?\\", 0) == 0) path.erase(0, 4);
    return path;
}

bool isReadable(const std::filesystem::path& file) {
    // Readable means an open for reading succeeds now; the handle is closed at once.
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    CloseHandle(handle);
    return true;
}

// Creates the file in the user's temporary folder with owner-only security and no sharing; a taken
// name retries, up to 101 tries. The content goes in one WriteFile, and a failed or short write
// deletes the file and throws EIO. The caller receives the path and owns the file from then on.
std::filesystem::path writePrivateTemporaryFile(const std::string& prefix, const std::string& suffix,
                                                std::string_view content) {
    wchar_t folder[MAX_PATH + 1] = {};
    if (GetTempPathW(MAX_PATH + 1, folder) == 0) throw std::system_error(EIO, std::generic_category(), "temp folder");
    win32::OwnerOnly ownerOnly;
    for (int attempt = 0;; ++attempt) {
        unsigned char bytes[6];
        randomBytes(bytes, sizeof bytes);
        std::string middle;
        for (unsigned char byte : bytes) middle += "abcdefghijklmnopqrstuvwxyz0123456789"[byte % 36];
        const std::filesystem::path path = std::filesystem::path(folder) / wide(prefix + middle + suffix);
        const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, ownerOnly.attributes(), CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS && attempt < 100) continue;
            throw std::system_error(win32::errnoFor(GetLastError()), std::generic_category(), "create " + path.string());
        }
        DWORD written = 0;
        const bool ok = WriteFile(handle, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                        written == content.size();
        CloseHandle(handle);
        if (!ok) {
            DeleteFileW(path.c_str());
            throw std::system_error(EIO, std::generic_category(), "write " + path.string());
        }
        return path;
    }
}

}  // namespace zrk::platform
