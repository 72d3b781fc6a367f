// settings/durable_file.h on Windows: the new content goes to a file beside
// the old one, which ReplaceFileW puts in its place; that keeps the old file's
// owner, ACL and attributes, as fchown and fchmod do on POSIX.
#include "settings/durable_file.h"

#include <cerrno>
#include <system_error>

#include "platform/system.h"
#include "platform/windows/win32.h"

namespace zrk::settings {
namespace {

namespace win32 = platform::win32;

// Turns the thread's last Win32 error into an errno-style std::system_error, so callers catch
// generic_category codes here as on POSIX; it must be called before any other API call can
// overwrite GetLastError.
[[noreturn]] void throwLastError(const std::string& what) {
    throw std::system_error(win32::errnoFor(GetLastError()), std::generic_category(), what);
}

// Owns one Win32 handle and closes it when it leaves scope; copying is deleted so the handle is
// closed once, and INVALID_HANDLE_VALUE, which CreateFileW returns on failure, is never closed.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (valid()) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// A missing parent folder counts as an absent file too, so both readers and writers treat it as
// "no file yet" rather than as an error.
bool missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// WriteFile takes a DWORD length, so bytes go out in pieces of at most 2^30; a short write only
// shrinks the view and the loop goes on, e.g. 2.5 GiB is written as 1 GiB, 1 GiB, 0.5 GiB.
void writeAllTo(HANDLE handle, std::string_view bytes, const std::string& what) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) throwLastError("write " + what);
        bytes.remove_prefix(written);
    }
}

}  // namespace

std::optional<std::string> readFileIfPresent(const std::filesystem::path& file) {
    const Handle handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // Returns nullopt only for an absent file; every other open failure throws.
    if (!handle.valid()) {
        const DWORD error = GetLastError();
        if (missing(error)) return std::nullopt;
        // Opening a folder this way fails with an access error, which the attribute check reports
        // as EISDIR instead; SetLastError restores the first error because GetFileAttributesW may
        // have replaced it.
        const DWORD attributes = GetFileAttributesW(file.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            throw std::system_error(EISDIR, std::generic_category(), "open " + file.string());
        SetLastError(error);
        throwLastError("open " + file.string());
    }
    std::string bytes;
    char buffer[8192];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle.get(), buffer, sizeof buffer, &got, nullptr)) throwLastError("read " + file.string());
        // On a synchronous handle a successful read of zero bytes is the end of the file.
        if (got == 0) return bytes;
        bytes.append(buffer, got);
    }
}

void replaceFileContents(const std::filesystem::path& file, std::string_view bytes, unsigned newFileMode) {
    // The file itself must be writable: a read-only file is not replaced behind its owner's back.
    bool exists = false;
    {
        // Opening the existing file for writing proves it may be written before any temporary file
        // is made; an absent file passes and is later created by the move.
        const Handle existing(CreateFileW(file.c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!existing.valid() && !missing(GetLastError())) throwLastError("open " + file.string());
        exists = existing.valid();
    }
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    std::filesystem::path temporary;
    win32::OwnerOnly ownerOnly;
    HANDLE created = INVALID_HANDLE_VALUE;
    // Each try names the temporary as a dot, the file name, a dot and six random characters; a
    // name collision retries, up to 101 tries, and any other error throws. The new file gets
    // owner-only security when the mode gives group and others nothing, e.g. 0600.
    for (int attempt = 0; created == INVALID_HANDLE_VALUE; ++attempt) {
        unsigned char random[6];
        platform::randomBytes(random, sizeof random);
        std::wstring name = L"." + file.filename().wstring() + L".";
        for (unsigned char byte : random) name += L"abcdefghijklmnopqrstuvwxyz0123456789"[byte % 36];
        temporary = folder / name;
        created = CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, 0,
                              (newFileMode & 077) == 0 ? ownerOnly.attributes() : nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt == 100))
            throwLastError("create a temporary file beside " + file.string());
    }
    bool committed = false;
    // Deletes the temporary file on every exit that throws before the commit; it holds references,
    // so it sees `committed` change.
    struct Cleanup {
        const std::filesystem::path& path;
        const bool& committed;
        ~Cleanup() {
            if (!committed) DeleteFileW(path.c_str());
        }
    } cleanup{temporary, committed};
    {
        // The handle is flushed and closed at the end of this block, so the content is on disk
        // before the file takes the old name.
        const Handle out(created);
        writeAllTo(out.get(), bytes, temporary.string());
        if (!FlushFileBuffers(out.get())) throwLastError("fsync " + temporary.string());
    }
    // ReplaceFileW is tried only over an existing file; when it fails, or there was no file,
    // MoveFileExW moves the temporary into place, replacing any file that has appeared meanwhile.
    const bool replaced = exists ? ReplaceFileW(file.c_str(), temporary.c_str(), nullptr,
                                                REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                                 : false;
    if (!replaced &&
        !MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throwLastError("rename " + temporary.string());
    committed = true;
}

// Only the file's own buffers are flushed; an absent file returns without error.
void syncFileAndFolder(const std::filesystem::path& file) {
    const Handle handle(CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
        if (missing(GetLastError())) return;
        throwLastError("open " + file.string());
    }
    if (!FlushFileBuffers(handle.get())) throwLastError("fsync " + file.string());
}

}  // namespace zrk::settings
