#pragma once
// The operating system's services that every layer needs, one home each. The
// implementation is platform/posix/system.cpp or platform/windows/system.cpp,
// chosen by the build. Calls that stand in for a POSIX call keep its
// convention (-1 and errno), so callers' error paths stay as they are.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zrk::platform {

// The system's text for an errno value.
std::string systemErrorText(int error);

// This program's own executable file.
std::filesystem::path executablePath();

// This machine's name as the database server reports it (@@hostname).
std::string hostName();

// `seconds` in this machine's time zone.
std::tm localTime(std::time_t seconds);

// `seconds` in UTC.
std::tm universalTime(std::time_t seconds);

// Whether an errno value means the disk (or the account's quota on it) is full.
bool isOutOfSpace(int error);

// Random bytes from the system's generator; throws when it has none.
void randomBytes(void* buffer, std::size_t size);

// What a descriptor is, as far as the copies and their folders care.
struct FileStatus {
    enum class Kind { regular, folder, other };
    Kind kind = Kind::other;
    std::uint64_t size = 0;
    // The device and the file's number on it: equal only for the same file.
    // Never all zero for an open file.
    std::array<std::uint64_t, 3> identity{};
    std::time_t changeTime = 0;
    // Owned by the administrator or by this account.
    bool ownerTrusted = false;
    // Other accounts may create or rename entries in it (a folder) or write it.
    bool othersMayWrite = false;
    // Others' entries may not be renamed or removed by others (the sticky bit).
    bool othersGuarded = false;
};

// fstat, fstatat without following a link, stat: 0, or -1 and errno.
int statusOf(int fd, FileStatus& status);
int statusAt(int folder, const std::string& name, FileStatus& status);
int statusOfPath(const std::filesystem::path& path, FileStatus& status);

// pread: the bytes read, 0 at the end, -1 and errno. 64-bit offsets.
long long readAt(int fd, void* buffer, std::size_t size, std::uint64_t offset);

// fsync: 0, or -1 and errno.
int syncFile(int fd);

// mkdir, mkdirat with `mode` (POSIX) or owner-only for 0700 (Windows): 0, or -1 and errno.
int makeFolder(const std::filesystem::path& folder, unsigned mode);
int makeFolderAt(int folder, const std::string& name, unsigned mode);

// unlinkat of a file: 0, or -1 and errno.
int removeFileAt(int folder, const std::string& name);

// unlinkat of an empty folder: 0, or -1 and errno (a folder that holds anything stays).
int removeFolderAt(int folder, const std::string& name);

// Gives an open file or folder `mode`; on Windows only 0700/0600 (owner and
// the administrators alone) changes anything. 0, or -1 and errno.
int setMode(int fd, unsigned mode);

// The folder process `pid` works in, as a path to it (/proc/PID/cwd on Linux).
std::filesystem::path workingFolderOf(int pid);

// Whether accounts other than the owner may read `file` (group or others on
// POSIX; Users, Everyone and the like in its ACL on Windows); nullopt when
// that cannot be told.
std::optional<bool> othersMayRead(const std::filesystem::path& file);

// How the operator makes a file readable by its owner alone, in Turkish.
std::string ownerOnlyAdvice();

// Where an open file or folder is now; empty when that cannot be told.
std::filesystem::path pathOfOpenFile(int fd);

// Whether `file` can be opened for reading now.
bool isReadable(const std::filesystem::path& file);

// A new file only this account may read, holding `content`, in the temporary
// folder, named `<prefix>XXXXXX<suffix>`; throws on failure.
std::filesystem::path writePrivateTemporaryFile(const std::string& prefix, const std::string& suffix,
                                                std::string_view content);

}  // namespace zrk::platform
