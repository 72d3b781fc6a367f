#pragma once
// Integer conversion of settings values, with the platform's rules.

#include <string_view>

namespace zrk::settings {

// Leading blanks, optional sign, decimal or hexadecimal after "$" or "0x".
// Anything else throws std::runtime_error("'<text>' is not a valid integer value").
// Hexadecimal takes up to 32 bits, so "$FFFFFFFF" is -1.
int StrToInt(std::string_view text);

}  // namespace zrk::settings
