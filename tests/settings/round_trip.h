#pragma once
// A file as another program left it: read, written once, read again, with the
// exact bytes expected after the write.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "settings/ini_file.h"
#include "tests/settings/temp_folder.h"

namespace zrk::settings::testing {

inline constexpr const char* kAbsent = "<absent>";

struct RoundTripCase {
    const char* name;
    std::string before;
    std::vector<std::pair<std::string, std::string>> reads;  // what the file holds in SECURITY; kAbsent: missing
    std::string key;
    std::string value;
    std::string after;
};

inline void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }

inline std::string roundTripName(const ::testing::TestParamInfo<RoundTripCase>& param) { return param.param.name; }

// Every read before the write, the bytes after it, and every read again: the
// written key gives its new value and the others what they gave before.
inline void checkRoundTrip(const RoundTripCase& c) {
    TempFolder folder;
    const auto path = folder / "ZRK-WIN32.INI";
    writeBytes(path, c.before);
    IniFile file(path);
    for (const auto& [key, value] : c.reads) EXPECT_EQ(file.readString("SECURITY", key, kAbsent), value) << key;

    file.writeString("SECURITY", c.key, c.value);
    EXPECT_EQ(readBytes(path), c.after);

    EXPECT_EQ(file.readString("SECURITY", c.key, kAbsent), c.value);
    for (const auto& [key, value] : c.reads) {
        if (key != c.key) {
            EXPECT_EQ(file.readString("SECURITY", key, kAbsent), value) << key << " after the write";
        }
    }
}

// The bytes of a "Unicode" file as Notepad saves it: the byte-order mark, then
// each UTF-16 code unit low byte first.
inline std::string utf16File(std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

}  // namespace zrk::settings::testing
