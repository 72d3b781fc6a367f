#pragma once
// UTF-8 as the terminal gets it: a character takes one to four bytes, and
// widths and cuts count characters, not bytes.

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace zrk::text {

// A byte that continues a sequence rather than starting a character.
constexpr bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// How many characters `text` holds.
constexpr std::size_t utf8Length(std::string_view text) {
    return static_cast<std::size_t>(std::ranges::count_if(text, [](char c) { return !isUtf8Continuation(c); }));
}

}  // namespace zrk::text
