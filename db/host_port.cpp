/*
 * Splits a host field into a host and a port, throwing std::runtime_error for a malformed bracket
 * or port. A leading '[' marks a bracketed IPv6 address, optionally followed by ":port".
 * Otherwise, exactly one colon separates the host from the port, and text with two or more colons
 * is taken whole as an address with port 0.
 */
#include "db/host_port.h"

#include <algorithm>
#include <stdexcept>

namespace zrk::db {
namespace {

std::runtime_error badHost(std::string_view text, const std::string& why) {
    return std::runtime_error("Invalid host \"" + std::string(text) + "\": " + why);
}

// Accepts one to five ASCII digits; the length cap keeps the sum within range before the range
// check. "080" gives 80, while "0" and "99999" are refused.
unsigned parsePort(std::string_view digits, std::string_view text) {
    const bool allDigits = !digits.empty() && digits.size() <= 5 &&
                           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    unsigned port = 0;
    if (allDigits)
        for (char c : digits) port = port * 10 + static_cast<unsigned>(c - '0');
    if (!allDigits || port == 0 || port > 65535) throw badHost(text, "the port must be a number from 1 to 65535");
    return port;
}

}  // namespace

HostAndPort splitHostAndPort(std::string_view text) {
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos) throw badHost(text, "missing ']'");
        const std::string_view address = text.substr(1, close - 1);
        if (address.empty()) throw badHost(text, "empty address between '[' and ']'");
        const std::string_view rest = text.substr(close + 1);
        // "[::1]" gives host "::1" and port 0.
        if (rest.empty()) return {std::string(address), 0};
        if (rest.front() != ':') throw badHost(text, "expected ':' and a port after ']'");
        return {std::string(address), parsePort(rest.substr(1), text)};
    }
    const auto colon = text.find(':');
    // No colon ("db.example") or more than one ("::1") means no port.
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos)
        return {std::string(text), 0};
    // "db.example:" has an empty port and throws; ":3307" gives an empty host and port 3307.
    return {std::string(text.substr(0, colon)), parsePort(text.substr(colon + 1), text)};
}

}  // namespace zrk::db
