#pragma once
// What the Windows sources of platform/ share: UTF-8 and UTF-16, Windows
// errors as errno values, and C runtime descriptors over Windows handles, so
// that the layers keep one kind of descriptor on every system.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace zrk::platform::win32 {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The errno value closest to a Windows error; sets errno from GetLastError().
int errnoFor(DWORD error);
void setErrnoFromLastError();

// The Windows handle of a descriptor, or INVALID_HANDLE_VALUE.
HANDLE handleOf(int fd);
// A descriptor owning `handle` (closed when the descriptor is); -1 and errno
// on failure, the handle then closed.
int adopt(HANDLE handle, bool readOnly);

// The path an open handle has now, in the \\?\ form that takes long names.
std::wstring pathOf(HANDLE handle);

// `name` inside the folder open as `folder`: -1 and EINVAL for a name that is
// not one plain entry (a separator, a stream, "." or "..").
bool childPath(int folder, const std::string& name, std::wstring& path);

// Opens `path` itself, never what a link, junction or other reparse point
// there points at: a reparse point is refused (-1 and ELOOP).
HANDLE openNoReparse(const std::wstring& path, DWORD access, DWORD disposition, DWORD attributes,
                     SECURITY_ATTRIBUTES* security = nullptr);

// A security descriptor that lets only the file's owner, SYSTEM and the
// administrators in, inherited by nothing above it.
class OwnerOnly {
public:
    OwnerOnly();
    ~OwnerOnly();
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;
    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }
    PSECURITY_DESCRIPTOR descriptor() const { return descriptor_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace zrk::platform::win32
