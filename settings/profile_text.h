#pragma once
// The private-profile text itself, as the file holds it: single bytes
// (std::string) or the code units of a UTF-16 file (std::u16string). Finding a
// value and producing the text with one value set. No disk, no encoding.
//
// A line ends at CR LF, LF or a lone CR, as the profile functions read it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zrk::settings::profile {

// The longest value a read gives back (the profile functions read through a
// 2048-character buffer).
inline constexpr std::size_t kMaxValueLength = 2047;

// The value of `key` in the first section named `section` (both matched
// case-insensitively), up to its first NUL (the profile functions hand back a
// C string), blanks and one pair of enclosing quotes dropped; nullopt when the
// section, or the key within that section, is missing.
std::optional<std::string> findValue(std::string_view text, std::string_view section, std::string_view key);
std::optional<std::u16string> findValue(std::u16string_view text, std::u16string_view section,
                                        std::u16string_view key);

// Whether the text has a section of that name (matched case-insensitively).
bool hasSection(std::string_view text, std::string_view section);
bool hasSection(std::u16string_view text, std::u16string_view section);

// `text` with `key` set to `value`: the value (up to its first NUL) replaced in
// place, the key appended after the last key of the section, or appended with a
// new section at the end of the text. New lines use the text's first line
// ending (CRLF for a text without one).
std::string withValue(std::string_view text, std::string_view section, std::string_view key, std::string_view value);
std::u16string withValue(std::u16string_view text, std::u16string_view section, std::u16string_view key,
                         std::u16string_view value);

}  // namespace zrk::settings::profile
