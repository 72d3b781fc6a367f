/*
 * Parses an integer setting by hand: leading spaces, one optional sign, an optional hex prefix,
 * then digits to the end, range-checked after each digit.
 */
#include <cstdint>
#include <stdexcept>
#include <string>

#include "settings/str_to_int.h"

namespace zrk::settings {
namespace {

// -1 marks a character outside the base; hex letters of either case count only in base 16.
int digitValue(char c, unsigned base) {
    if (c >= '0' && c <= '9') return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int StrToInt(std::string_view text) {
    const auto invalid = [text] { return std::runtime_error("'" + std::string(text) + "' is not a valid integer value"); };

    // Only spaces are skipped, not tabs; empty or all-space text throws.
    std::size_t at = text.find_first_not_of(' ');
    if (at == std::string_view::npos) throw invalid();
    bool negative = false;
    if (text[at] == '+' || text[at] == '-') {
        negative = text[at] == '-';
        ++at;
    }
    unsigned base = 10;
    if (at < text.size() && text[at] == '$') {
        base = 16;
        at += 1;
    } else if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        base = 16;
        at += 2;
    }
    // Rejects a sign or prefix with no digits, as in "-", "$" or "0x".
    if (at == text.size()) throw invalid();

    // Decimal must fit a signed 32-bit integer; hexadecimal may use all 32 bits.
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : negative ? 0x80000000u : 0x7FFFFFFFu;
    // Checked per digit, so the value stays far from 2^64 overflow: "2147483648" passes only with
    // a minus sign.
    std::uint64_t magnitude = 0;
    // Any trailing character, spaces included, is invalid.
    for (; at < text.size(); ++at) {
        const int digit = digitValue(text[at], base);
        if (digit < 0) throw invalid();
        magnitude = magnitude * base + static_cast<std::uint64_t>(digit);
        if (magnitude > limit) throw invalid();
    }
    // Negated on 32 unsigned bits: "-2147483648" gives 0x80000000, "-$1" gives -1.
    const auto bits = static_cast<std::uint32_t>(magnitude);
    return static_cast<std::int32_t>(negative ? 0u - bits : bits);
}

}  // namespace zrk::settings
