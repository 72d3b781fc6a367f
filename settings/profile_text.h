#pragma once
// The private-profile text itself, as the raw bytes of the file: finding a
// value and producing the file with one value set. No disk, no encoding.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zrk::settings::profile {

// The longest value a read gives back (the profile functions read through a
// 2048-byte buffer).
inline constexpr std::size_t kMaxValueLength = 2047;

// The value of `key` in the first section named `section` (both matched
// case-insensitively), blanks and one pair of enclosing quotes dropped; nullopt
// when the section, or the key within that section, is missing.
std::optional<std::string> findValue(std::string_view text, std::string_view section, std::string_view key);

// `text` with `key` set to `value`: replaced in place, appended after the last
// key of the section, or appended with a new section at the end of the text.
// New lines use the text's own line ending (CRLF for a text without one).
std::string withValue(std::string_view text, std::string_view section, std::string_view key, std::string_view value);

}  // namespace zrk::settings::profile
