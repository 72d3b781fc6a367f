#pragma once
// Conversions between UTF-8, which the program speaks, and Windows-1254
// (Turkish), which the settings file holds on disk.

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

}  // namespace zrk::settings
