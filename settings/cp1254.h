#pragma once
// Conversions between UTF-8, which the program speaks, and what the settings
// file holds on disk: Windows-1254 (Turkish), or UTF-16 in a file that starts
// with the UTF-16LE byte-order mark (Windows' "Unicode" profile files).

#include <string>
#include <string_view>

namespace zrk::settings {

// A character that 1254 cannot hold becomes '?', as the Windows conversions do.
std::string utf8ToCp1254(std::string_view utf8);

// Whether every character of `utf8` (valid UTF-8) has a place in 1254.
bool fitsCp1254(std::string_view utf8);

// The bytes 1254 leaves undefined come back as the control characters of the
// same number (as on Windows), so they survive a round trip.
std::string cp1254ToUtf8(std::string_view cp1254);

// A broken UTF-8 sequence becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);

// Whether `utf8` is valid UTF-8, so that UTF-16 holds every character of it.
bool fitsUtf16(std::string_view utf8);

// Half of a surrogate pair without its other half comes back as U+FFFD.
std::string utf16ToUtf8(std::u16string_view utf16);

// UTF-16 code units and their little-endian bytes; an odd last byte is ignored.
std::u16string fromUtf16Le(std::string_view bytes);
std::string toUtf16Le(std::u16string_view units);

}  // namespace zrk::settings
