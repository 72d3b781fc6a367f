/*
 * Checks splitHostAndPort against a table of accepted host strings and a table of refused ones.
 * Accepted forms are a bare name, a name with a port, and a bracketed IPv6 address with or without
 * a port. An unbracketed IPv6 address has several colons and must come back whole with port 0.
 * Refused forms must throw std::runtime_error whose message opens with Invalid host and the quoted
 * input.
 */
#include "db/host_port.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zrk::db {
namespace {

// One accepted input and the host and port it must split into; PrintTo makes gtest show a failing
// case as its quoted text instead of the struct's raw bytes.
struct SplitCase {
    std::string text;
    HostAndPort expected;
    friend void PrintTo(const SplitCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }
};

class MariadbHostAndPort : public testing::TestWithParam<SplitCase> {};

TEST_P(MariadbHostAndPort, Splits) { EXPECT_EQ(splitHostAndPort(GetParam().text), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Forms, MariadbHostAndPort,
    testing::Values(SplitCase{"", {"", 0}}, SplitCase{"localhost", {"localhost", 0}},
                    SplitCase{"db.example", {"db.example", 0}}, SplitCase{"db.example:3307", {"db.example", 3307}},
                    SplitCase{"127.0.0.1:33061", {"127.0.0.1", 33061}}, SplitCase{"localhost:1", {"localhost", 1}},
                    SplitCase{"localhost:65535", {"localhost", 65535}}, SplitCase{"[::1]:3307", {"::1", 3307}},
                    SplitCase{"[::1]", {"::1", 0}}, SplitCase{"[fe80::1%eth0]:3306", {"fe80::1%eth0", 3306}},
                    // A bare IPv6 address has several colons and no port.
                    SplitCase{"::1", {"::1", 0}}, SplitCase{"2001:db8::7", {"2001:db8::7", 0}}));

// Inputs that must be refused: an empty or non-numeric port, port 0 or above 65535, a sign or a
// space around the number, and brackets that are unclosed, empty, or followed by anything but a
// colon and digits.
class MariadbMalformedHost : public testing::TestWithParam<std::string> {};

TEST_P(MariadbMalformedHost, IsRefusedWithTheHostInTheMessage) {
    try {
        splitHostAndPort(GetParam());
        FAIL() << "accepted " << GetParam();
    } catch (const std::runtime_error& e) {
        // rfind from position 0 can only match at the start, so this checks that the message
        // begins with the quoted host, whatever reason follows it.
        EXPECT_EQ(std::string(e.what()).rfind("Invalid host \"" + GetParam() + "\": ", 0), 0u) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, MariadbMalformedHost,
                         testing::Values("db:", "db:abc", "db:0", "db:65536", "db:99999999999", "db:-1", "db: 3306",
                                         "db:3306 ", "[::1", "[]:3306", "[::1]x", "[::1]:", "[::1]:port"));

}  // namespace
}  // namespace zrk::db
