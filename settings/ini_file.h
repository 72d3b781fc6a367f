#pragma once
// A private-profile (INI) file read and written the way the Windows profile
// functions do it. The file is Windows-1254 on disk, or UTF-16LE when it starts
// with that byte-order mark (and stays so); the API speaks UTF-8. Lines end in
// CR LF, LF or a lone CR; a value ends at its first NUL.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zrk::settings {

struct KeyValue {
    std::string key;
    std::string value;
};

class IniFile {
public:
    // Does not touch the disk.
    explicit IniFile(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }

    // The stored value (blanks and one pair of quotes dropped, at most 2047
    // characters), or `fallback` when the file, section or key is missing.
    // Section and key match case-insensitively; the first matching section wins.
    std::string readString(std::string_view section, std::string_view key, std::string_view fallback) const;

    // Whether the file has that section; false for a missing or unreadable file.
    bool hasSection(std::string_view section) const;

    // Replaces the key's value in place, or appends key or section in the file's
    // own line ending and encoding; every other byte of the file stays. Throws
    // std::runtime_error("Unable to write to <path>") when the file cannot be
    // written, and refuses values holding a line break, a NUL, or a character
    // that the file cannot hold (Windows-1254 unless the file is UTF-16).
    // The file is replaced whole, so it is never left half-written.
    void writeString(std::string_view section, std::string_view key, std::string_view value);

    // Several keys of one section in one replacement of the file: all values are
    // checked before anything is written, and either all land or none.
    void writeStrings(std::string_view section, const std::vector<KeyValue>& entries);

private:
    std::filesystem::path path_;
};

// 'Y' for true, 'N' for false.
char BoolToYN(bool flag);

// Makes what was written to `path` durable (the file and its folder entry).
// A missing file has nothing to flush.
void FlushIniFile(const std::filesystem::path& path);

}  // namespace zrk::settings
