// The file is Windows-1254 on disk while the program speaks UTF-8.
#include <gtest/gtest.h>

#include <optional>

#include "settings/ini_file.h"
#include "tests/settings/temp_folder.h"

namespace zrk::settings {
namespace {

using testing::readBytes;
using testing::TempFolder;
using testing::writeBytes;

struct Letters {
    const char* utf8;
    const char* cp1254;
};

// Each Turkish letter and the single byte 1254 stores it as.
const Letters kTurkish[] = {
    {"ğ", "\xF0"}, {"Ğ", "\xD0"}, {"ü", "\xFC"}, {"Ü", "\xDC"}, {"ş", "\xFE"}, {"Ş", "\xDE"},
    {"ı", "\xFD"}, {"İ", "\xDD"}, {"ö", "\xF6"}, {"Ö", "\xD6"}, {"ç", "\xE7"}, {"Ç", "\xC7"},
};

TEST(Encoding, TurkishLettersAreSingleBytesOnDiskBothWays) {
    for (const Letters& letter : kTurkish) {
        SCOPED_TRACE(letter.utf8);
        TempFolder folder;
        const auto path = folder / "ZRK-WIN32.INI";
        IniFile file(path);
        file.writeString("SECURITY", "SOAP", std::string("a") + letter.utf8 + "b");
        EXPECT_EQ(readBytes(path), std::string("[SECURITY]\r\nSOAP=a") + letter.cp1254 + "b\r\n");
        EXPECT_EQ(file.readString("SECURITY", "SOAP", ""), std::string("a") + letter.utf8 + "b");
    }
}

TEST(Encoding, FileWrittenElsewhereReadsAsUtf8) {
    TempFolder folder;
    const auto path = folder / "ZRK-WIN32.INI";
    writeBytes(path, "[SECURITY]\r\nDB_YOLU=C:\\Veri\\\xDE" "irket\\\r\nPASSWORD=\xE7\xF6\xFC\xFE\xF0\xFD\xDD\r\n");
    const IniFile file(path);
    EXPECT_EQ(file.readString("SECURITY", "DB_YOLU", ""), "C:\\Veri\\Şirket\\");
    EXPECT_EQ(file.readString("SECURITY", "PASSWORD", ""), "çöüşğıİ");
}

// Stored as '?', a password would no longer sign in: such a value is refused
// naming its key, and the file stays as it was.
TEST(Encoding, ValuesWith1254CharactersAreWrittenOthersRefused) {
    struct Case {
        std::string written;
        std::optional<std::string> onDisk;  // nullopt: refused
    };
    const Case cases[] = {
        {"çöüşğıİ€", "\xE7\xF6\xFC\xFE\xF0\xFD\xDD\x80"},  // € is in 1254, just not Latin-1
        {"aЖb", std::nullopt},            // Cyrillic
        {"日本", std::nullopt},
        {"x😀y", std::nullopt},           // four-byte sequence
        {"Ωmega", std::nullopt},          // Greek is another code page
        {"bad\xC3(utf8", std::nullopt},  // broken input
        {"end\xE2\x82", std::nullopt},   // cut-off sequence at the end
    };
    const std::string before = "[SECURITY]\r\nPASSWORD=old\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        TempFolder folder;
        const auto path = folder / "ZRK-WIN32.INI";
        writeBytes(path, before);
        if (c.onDisk) {
            IniFile(path).writeString("SECURITY", "PASSWORD", c.written);
            EXPECT_EQ(readBytes(path), "[SECURITY]\r\nPASSWORD=" + *c.onDisk + "\r\n");
            continue;
        }
        try {
            IniFile(path).writeString("SECURITY", "PASSWORD", c.written);
            ADD_FAILURE() << "value accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("PASSWORD"), std::string::npos) << error.what();
        }
        EXPECT_EQ(readBytes(path), before);
    }
}

TEST(Encoding, ARefusedValueRefusesTheWholeBatchAndCreatesNoFile) {
    TempFolder folder;
    const auto path = folder / "ZRK-WIN32.INI";
    EXPECT_THROW(IniFile(path).writeStrings("SECURITY", {{"USERNAME", "ali"}, {"PASSWORD", "пароль"}}),
                 std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Bytes 1254 leaves undefined must survive a read followed by a write.
TEST(Encoding, UndefinedBytesSurviveARoundTrip) {
    TempFolder folder;
    const auto path = folder / "ZRK-WIN32.INI";
    writeBytes(path, "[SECURITY]\r\nA=\x81\x8D\x9E\r\n");
    IniFile file(path);
    const std::string value = file.readString("SECURITY", "A", "");
    EXPECT_EQ(value, "\u0081\u008D\u009E");
    file.writeString("SECURITY", "B", value);
    EXPECT_EQ(readBytes(path), "[SECURITY]\r\nA=\x81\x8D\x9E\r\nB=\x81\x8D\x9E\r\n");
}

TEST(Encoding, SectionAndKeyNamesAreEncodedToo) {
    TempFolder folder;
    const auto path = folder / "ZRK-WIN32.INI";
    IniFile file(path);
    file.writeString("AYARLAR_İŞ", "GÜN", "1");
    EXPECT_EQ(readBytes(path), "[AYARLAR_\xDD\xDE]\r\nG\xDCN=1\r\n");
    EXPECT_EQ(file.readString("AYARLAR_İŞ", "GÜN", ""), "1");
}

}  // namespace
}  // namespace zrk::settings
