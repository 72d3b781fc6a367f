#pragma once
// Splitting the host field into a host and an optional port.

#include <string>
#include <string_view>

namespace zrk::db {

struct HostAndPort {
    std::string host;
    unsigned port = 0;  // 0: none given, the driver's default applies
    bool operator==(const HostAndPort&) const = default;
};

// "db.example", "db.example:3307", "127.0.0.1:33061", "[::1]:3307", "[::1]" and a
// bare IPv6 address ("::1", which has more than one colon and so no port).
// Throws std::runtime_error for a malformed port or bracket.
HostAndPort splitHostAndPort(std::string_view text);

}  // namespace zrk::db
