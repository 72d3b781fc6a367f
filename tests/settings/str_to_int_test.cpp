// VT_NETWORK_TYPE is read with the platform's integer rules.
#include <gtest/gtest.h>

#include <climits>

#include "settings/str_to_int.h"

namespace zrk::settings {
namespace {

// One accepted text and the int it must give.
struct Valid {
    const char* text;
    int value;
};

// Leading spaces, a sign, leading zeros, and hex with '$' or 0x in either case are accepted. Hex
// reads all 32 bits, so $80000000 is INT_MIN and $FFFFFFFF is -1, while decimal must fit an int.
TEST(StrToInt, AcceptsThePlatformForms) {
    const Valid cases[] = {
        {"0", 0},
        {"2", 2},
        {"   2", 2},
        {"+2", 2},
        {"-2", -2},
        {" -0", 0},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"$1F", 31},
        {"$1f", 31},
        {"0x1F", 31},
        {"0X1f", 31},
        {"-$10", -16},
        {"+0x10", 16},
        {"$7FFFFFFF", INT_MAX},
        {"$80000000", INT_MIN},  // hexadecimal takes all 32 bits
        {"$FFFFFFFF", -1},
        {"0x00000001", 1},
    };
    for (const Valid& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToInt(c.text), c.value);
    }
}

// Tabs, trailing blanks, a blank after the sign, a sign after the hex prefix, a prefix with no
// digits, hex over 32 bits and non-ASCII digits all throw. The message quotes the text exactly.
TEST(StrToInt, RejectsEverythingElseWithTheTextInTheMessage) {
    const char* const cases[] = {
        "",           "   ",        "-",          "+",     "$",        "0x",        "-0x",     "2 ",
        "1.5",        "abc",        "1e3",        "- 2",   "\t2",      "$-1",       "0x-1",    "x1F",
        "0x1G",       "12abc",      "2147483648", "-2147483649", "99999999999", "$100000000", "0x1FFFFFFFF",
        "١",  // a digit, but not an ASCII one
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        try {
            StrToInt(text);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

}  // namespace
}  // namespace zrk::settings
