// The file is Windows-1254 on disk while the program speaks UTF-8.
#include <gtest/gtest.h>

#include <optional>

#include "settings/ini_file.h"
#include "tests/settings/round_trip.h"
#include "tests/settings/temp_folder.h"

namespace zrk::settings {
namespace {

using testing::readBytes;
using testing::TempFolder;
using testing::writeBytes;
using testing::kAbsent;
using testing::RoundTripCase;
using testing::utf16File;
using namespace std::string_literals;  // "\0" inside a literal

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

// A file that starts with the UTF-16LE byte-order mark ("Unicode" in Notepad)
// is read and written as UTF-16, as the profile functions do it; a UTF-8 mark
// means nothing to them, so the first line is no section header.
class Utf16File : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(Utf16File, ReadWrittenAndReadAgain) { testing::checkRoundTrip(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16File,
    ::testing::Values(
        RoundTripCase{"TurkishLettersReplaced", utf16File(u"[SECURITY]\r\nUSERNAME=müdür\r\nPASSWORD=şifre\r\n"),
                      {{"USERNAME", "müdür"}, {"PASSWORD", "şifre"}}, "PASSWORD", "ğüşıöçĞÜŞİÖÇ",
                      utf16File(u"[SECURITY]\r\nUSERNAME=müdür\r\nPASSWORD=ğüşıöçĞÜŞİÖÇ\r\n")},
        RoundTripCase{"CharactersOutside1254Written", utf16File(u"[SECURITY]\r\nUSERNAME=müdür\r\n"),
                      {{"USERNAME", "müdür"}, {"PASSWORD", kAbsent}}, "PASSWORD", "Жанна Ω 日本 😀",
                      utf16File(u"[SECURITY]\r\nUSERNAME=müdür\r\nPASSWORD=Жанна Ω 日本 😀\r\n")},
        RoundTripCase{"KeyAndSectionMatchedAsInOtherFiles",
                      utf16File(u"; not here\n[Security]\n  db_server = \" İzmir \" \nA=1\n[OTHER]\nB=2\n"),
                      {{"DB_SERVER", " İzmir "}, {"A", "1"}, {"B", kAbsent}}, "B", "ş",
                      utf16File(u"; not here\n[Security]\n  db_server = \" İzmir \" \nA=1\nB=ş\n[OTHER]\nB=2\n")},
        RoundTripCase{"LoneCr", utf16File(u"[SECURITY]\rA=ı"), {{"A", "ı"}}, "B", "İ",
                      utf16File(u"[SECURITY]\rA=ı\rB=İ\r")},
        RoundTripCase{"SectionAppended", utf16File(u"[OTHER]\r\nB=2\r\n"), {{"B", kAbsent}}, "B", "ğ",
                      utf16File(u"[OTHER]\r\nB=2\r\n[SECURITY]\r\nB=ğ\r\n")},
        RoundTripCase{"OnlyTheMark", "\xFF\xFE", {{"A", kAbsent}}, "A", "ç", utf16File(u"[SECURITY]\r\nA=ç\r\n")},
        RoundTripCase{"NulsAfterValue", utf16File(u"[SECURITY]\r\nA=ş\0\0 x\r\nB=2"s) + "\0\0\0"s,
                      {{"A", "ş"}, {"B", "2"}}, "C", "ö",
                      utf16File(u"[SECURITY]\r\nA=ş\0\0 x\r\nB=2\r\nC=ö\r\n"s) + "\0\0\0"s},
        RoundTripCase{"NulsAfterValueReplaced", utf16File(u"[SECURITY]\r\nA=ş\0\0"s), {{"A", "ş"}}, "A", "öö",
                      utf16File(u"[SECURITY]\r\nA=öö\0\0"s)},
        // Half a surrogate pair in another value, and an odd last byte, stay as they are.
        RoundTripCase{"BrokenUnitsKept", utf16File(u"[SECURITY]\r\nA=x\xD800y\r\n") + "z",
                      {{"A", "x\uFFFDy"}}, "B", "ü", utf16File(u"[SECURITY]\r\nA=x\xD800y\r\nB=ü\r\n") + "z"},
        RoundTripCase{"Utf8MarkIsText", "\xEF\xBB\xBF[SECURITY]\r\nA=1\r\n", {{"A", kAbsent}}, "A", "ş",
                      "\xEF\xBB\xBF[SECURITY]\r\nA=1\r\n[SECURITY]\r\nA=\xFE\r\n"}),
    testing::roundTripName);

// Up to 2047 characters come back, not 2047 bytes of their UTF-8.
TEST(Utf16FileLongValue, IsCappedAt2047Characters) {
    TempFolder folder;
    const auto path = folder / "ZRK-WIN32.INI";
    writeBytes(path, utf16File(u"[SECURITY]\r\nK=" + std::u16string(3000, u'ş') + u"\r\n"));
    std::string expected;
    for (int i = 0; i < 2047; ++i) expected += "ş";
    EXPECT_EQ(IniFile(path).readString("SECURITY", "K", ""), expected);
}

// Only what is no character at all is refused in a UTF-16 file.
TEST(Utf16FileRefusal, OnlyBrokenUtf8IsRefusedAndTheFileStays) {
    const std::string before = utf16File(u"[SECURITY]\r\nPASSWORD=eski\r\n");
    for (const std::string bad : {"bad\xC3(utf8", "end\xE2\x82", "\xED\xA0\x80"}) {
        SCOPED_TRACE(bad);
        TempFolder folder;
        const auto path = folder / "ZRK-WIN32.INI";
        writeBytes(path, before);
        try {
            IniFile(path).writeStrings("SECURITY", {{"USERNAME", "Жанна"}, {"PASSWORD", bad}});
            ADD_FAILURE() << "value accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("PASSWORD"), std::string::npos) << error.what();
        }
        EXPECT_EQ(readBytes(path), before);
    }
}

}  // namespace
}  // namespace zrk::settings
