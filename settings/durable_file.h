#pragma once
// Whole-file reads and replacements that never leave a half-written file.
// Failures throw std::system_error.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zrk::settings {

// The file's bytes, or nullopt when the file or its folder does not exist.
std::optional<std::string> readFileIfPresent(const std::filesystem::path& file);

// Writes `bytes` to a temporary file in the same folder, flushes it to disk and
// renames it over `file`, so readers see the old or the new content, never a
// part. An existing file must itself be writable, and keeps its mode and owner:
// when the new file cannot be given its owner, the file is rewritten in place.
// A new file gets `newFileMode` (owner-only unless asked otherwise). The folder
// is never created.
void replaceFileContents(const std::filesystem::path& file, std::string_view bytes, unsigned newFileMode = 0600);

// Flushes the file to disk, and its folder entry where the folder allows it;
// nothing to do for a missing file.
void syncFileAndFolder(const std::filesystem::path& file);

}  // namespace zrk::settings
