#pragma once
// Whole-file reads and replacements that never leave a half-written file.
// Failures throw std::system_error.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zrk::settings {

// The most a settings file may hold: it is a few KB, and a device such as
// /dev/zero in its place must not take all memory.
inline constexpr std::size_t kLargestSettingsFile = 1 << 20;

// A file refused before it was read or written, with the reason in words an
// operator acts on (what()): something other than a regular file, a file too
// large, or (LinkRefused) a link where another user could have planted it.
class RefusedFile : public std::system_error {
public:
    RefusedFile(std::errc code, std::string reason)
        : std::system_error(std::make_error_code(code)), reason_(std::move(reason)) {}
    const char* what() const noexcept override { return reason_.c_str(); }

private:
    std::string reason_;
};

class LinkRefused : public RefusedFile {
public:
    explicit LinkRefused(std::string reason) : RefusedFile(std::errc::operation_not_permitted, std::move(reason)) {}
};

// The file's bytes, or nullopt when the file or its folder does not exist.
// The file is opened through its folder without waiting; a link in its place
// is followed only where no one but root and this user may write the folder.
std::optional<std::string> readFileIfPresent(const std::filesystem::path& file);

// Writes `bytes` to a temporary file in the same folder, flushes it to disk and
// renames it over `file`, so readers see the old or the new content, never a
// part. An existing file must itself be writable, and keeps its mode and owner:
// when the new file cannot be given its owner, the file is rewritten in place.
// A new file gets `newFileMode` (owner-only unless asked otherwise). The folder
// is never created. Everything goes through the folder's descriptor: a link in
// the file's place is followed (and stays a link) only where no one but root
// and this user may write the folder, otherwise refused with LinkRefused.
void replaceFileContents(const std::filesystem::path& file, std::string_view bytes, unsigned newFileMode = 0600);

// Flushes the file to disk, and its folder entry where the folder allows it;
// nothing to do for a missing file.
void syncFileAndFolder(const std::filesystem::path& file);

}  // namespace zrk::settings
