// Reading follows the Windows profile functions: how a value is found, trimmed and unquoted.
#include <gtest/gtest.h>

#include <optional>

#include "settings/ini_file.h"
#include "tests/settings/temp_folder.h"

namespace zrk::settings {
namespace {

using namespace std::string_literals;  // "\0" inside a literal
using testing::TempFolder;
using testing::writeBytes;

// Every read in the table passes this fallback, and a nullopt expected value becomes this same
// string, so a case expecting "missing" passes only when readString returns the fallback, never an
// empty or partial value.
constexpr const char* kFallback = "<fallback>";

// One table row: the raw bytes put into the file, the section and key asked for, and what
// readString must return.
struct ReadCase {
    const char* name;
    std::string file;
    std::string section;
    std::string key;
    std::optional<std::string> expected;  // nullopt: the fallback comes back
};

// Lets gtest show a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

// The fixture adds nothing; TEST_P and INSTANTIATE_TEST_SUITE_P need it to carry the ReadCase
// parameter type.
class ReadString : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadString, FindsTheValueAsTheProfileFunctionsDo) {
    const ReadCase& c = GetParam();
    // Each case writes its bytes into its own TempFolder before the IniFile is built on that path,
    // and the read goes through a const object.
    TempFolder folder;
    writeBytes(folder / "ZRK-WIN32.INI", c.file);
    const IniFile file(folder / "ZRK-WIN32.INI");
    // value_or turns nullopt into kFallback, so an absent key is checked by comparing against the
    // fallback text itself.
    EXPECT_EQ(file.readString(c.section, c.key, kFallback), c.expected.value_or(kFallback));
}

// Three thousand characters, more than the 2047 the capping cases expect, so the read has to cut
// the value short.
const std::string kLong(3000, 'a');

// The rules the cases pin down: lines end at LF, CR LF or a lone CR; section and key names match
// without regard to case but only in full; the first matching section and key win; blanks around a
// value go before one matching pair of quotes is dropped; a value stops at its first NUL; and the
// 2047 cap applies after unquoting. The last argument names each test after its case, so names
// must be unique and contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadString,
    ::testing::Values(
        ReadCase{"ExactNames", "[SECURITY]\r\nDB_SERVER=host1\r\n", "SECURITY", "DB_SERVER", "host1"},
        ReadCase{"SectionCaseIgnored", "[security]\nDB_SERVER=h\n", "SECURITY", "DB_SERVER", "h"},
        ReadCase{"KeyCaseIgnored", "[SECURITY]\ndb_Server=h\n", "SECURITY", "DB_SERVER", "h"},
        ReadCase{"AskedInLowerCase", "[SECURITY]\nDB_SERVER=h\n", "Security", "db_server", "h"},
        ReadCase{"BlanksAroundKeyAndValue", "[SECURITY]\n  DB_SERVER \t=  h 1 \t\n", "SECURITY", "DB_SERVER", "h 1"},
        ReadCase{"BlanksInsideHeader", "[ SECURITY ]\nDB_SERVER=h\n", "SECURITY", "DB_SERVER", "h"},
        ReadCase{"DoubleQuotesDropped", "[SECURITY]\nK=\"  h  \"\n", "SECURITY", "K", "  h  "},
        ReadCase{"SingleQuotesDropped", "[SECURITY]\nK='h'\n", "SECURITY", "K", "h"},
        ReadCase{"QuotesInsideBlanks", "[SECURITY]\nK=  \"h\"  \n", "SECURITY", "K", "h"},
        ReadCase{"OnlyOnePairDropped", "[SECURITY]\nK=\"\"h\"\"\n", "SECURITY", "K", "\"h\""},
        ReadCase{"EmptyQuotes", "[SECURITY]\nK=\"\"\n", "SECURITY", "K", ""},
        ReadCase{"UnclosedQuoteKept", "[SECURITY]\nK=\"h\n", "SECURITY", "K", "\"h"},
        ReadCase{"MismatchedQuotesKept", "[SECURITY]\nK=\"h'\n", "SECURITY", "K", "\"h'"},
        ReadCase{"LoneQuoteKept", "[SECURITY]\nK=\"\n", "SECURITY", "K", "\""},
        ReadCase{"EqualsInsideValue", "[SECURITY]\nPASSWORD=a=b==c\n", "SECURITY", "PASSWORD", "a=b==c"},
        ReadCase{"PresentButEmpty", "[SECURITY]\nDB_SERVER=\n", "SECURITY", "DB_SERVER", ""},
        ReadCase{"PresentButBlank", "[SECURITY]\nDB_SERVER=   \r\n", "SECURITY", "DB_SERVER", ""},
        ReadCase{"MissingKey", "[SECURITY]\nOTHER=1\n", "SECURITY", "DB_SERVER", std::nullopt},
        ReadCase{"MissingSection", "[OTHER]\nDB_SERVER=h\n", "SECURITY", "DB_SERVER", std::nullopt},
        ReadCase{"KeyBeforeAnySection", "DB_SERVER=h\n[SECURITY]\n", "SECURITY", "DB_SERVER", std::nullopt},
        ReadCase{"LongerSectionNameIsOther", "[SECURITY2]\nDB_SERVER=h\n", "SECURITY", "DB_SERVER", std::nullopt},
        ReadCase{"LongerKeyNameIsOther", "[SECURITY]\nDB_SERVER2=h\n", "SECURITY", "DB_SERVER", std::nullopt},
        ReadCase{"CommentSkipped", "[SECURITY]\n;DB_SERVER=x\n  ; DB_SERVER=y\n", "SECURITY", "DB_SERVER", std::nullopt},
        ReadCase{"CommentThenKey", "[SECURITY]\n;DB_SERVER=x\nDB_SERVER=y\n", "SECURITY", "DB_SERVER", "y"},
        ReadCase{"LineWithoutEqualsSkipped", "[SECURITY]\nDB_SERVER\n\nDB_SERVER=y\n", "SECURITY", "DB_SERVER", "y"},
        ReadCase{"FirstKeyWins", "[SECURITY]\nDB_SERVER=a\ndb_server=b\n", "SECURITY", "DB_SERVER", "a"},
        ReadCase{"FirstSectionWins", "[SECURITY]\nK=a\n[X]\n[SECURITY]\nK=b\n", "SECURITY", "K", "a"},
        ReadCase{"KeyOnlyInSecondCopyOfSection", "[SECURITY]\nA=1\n[SECURITY]\nK=b\n", "SECURITY", "K", std::nullopt},
        ReadCase{"OtherSectionsAround", "[A]\nK=1\n[SECURITY]\nK=2\n[B]\nK=3\n", "SECURITY", "K", "2"},
        ReadCase{"NoFinalLineEnding", "[SECURITY]\nK=h", "SECURITY", "K", "h"},
        ReadCase{"EmptyFile", "", "SECURITY", "K", std::nullopt},
        ReadCase{"CappedAt2047", "[SECURITY]\nK=" + kLong + "\n", "SECURITY", "K", std::string(2047, 'a')},
        // A lone CR ends a line as LF and CR LF do (old editors, broken conversions).
        ReadCase{"LoneCr", "[SECURITY]\rPASSWORD=zk\r", "SECURITY", "PASSWORD", "zk"},
        ReadCase{"LoneCrWithoutFinalEnding", "[SECURITY]\rA=1\rPASSWORD=zk", "SECURITY", "PASSWORD", "zk"},
        ReadCase{"LoneCrEndsTheSection", "[SECURITY]\rA=1\r[OTHER]\rPASSWORD=x\r", "SECURITY", "PASSWORD",
                 std::nullopt},
        ReadCase{"LoneCrBeforeComment", "[SECURITY]\r;PASSWORD=x\rPASSWORD=y", "SECURITY", "PASSWORD", "y"},
        ReadCase{"CrMixedWithCrlf", "[SECURITY]\r\nA=1\rPASSWORD=zk\r\nB=2\r\n", "SECURITY", "PASSWORD", "zk"},
        ReadCase{"LfThenCr", "[SECURITY]\n\rPASSWORD=zk\n\r", "SECURITY", "PASSWORD", "zk"},
        ReadCase{"CrInsideQuotesStillEndsTheLine", "[SECURITY]\rK=\"a\rb\"\r", "SECURITY", "K", "\"a"},
        // A value ends at its first NUL (the zero-filled tail a crash can leave).
        ReadCase{"NulsAfterValueAtEnd", "[SECURITY]\r\nDB_SERVER=h\0\0\0\0"s, "SECURITY",
                 "DB_SERVER", "h"},
        ReadCase{"NulsAfterValueThenMoreLines", "[SECURITY]\r\nK=h\0\0x\r\nL=2\r\n"s, "SECURITY",
                 "L", "2"},
        ReadCase{"TextAfterNulIsNotTheValue", "[SECURITY]\r\nK=h\0\0x\r\nL=2\r\n"s, "SECURITY",
                 "K", "h"},
        ReadCase{"BlanksAndQuotesBeforeNul", "[SECURITY]\nK= \"h \" \0\0"s, "SECURITY", "K",
                 "h "},
        ReadCase{"NulRightAfterEquals", "[SECURITY]\nK=\0h\n"s, "SECURITY", "K", ""},
        ReadCase{"NulsAfterLastLine", "[SECURITY]\nK=h\n\0\0\0\0"s, "SECURITY", "K", "h"},
        ReadCase{"OnlyNuls", std::string(16, '\0'), "SECURITY", "K", std::nullopt},
        ReadCase{"CappedAfterUnquoting", "[SECURITY]\nK=\"" + kLong + "\"\n", "SECURITY", "K",
                 std::string(2047, 'a')}),
    [](const ::testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.name); });

// Four paths that cannot be read as a file: one never written, one inside a folder that does not
// exist, one below a plain file, and a folder itself; each must give the fallback instead of
// throwing.
TEST(ReadStringWithoutFile, GivesTheFallbackForMissingFileFolderOrUnreadablePath) {
    TempFolder folder;
    writeBytes(folder / "plain-file", "x");
    std::filesystem::create_directory(folder / "a-folder");
    for (const auto& path : {folder / "ZRK-WIN32.INI", folder / "Ayarlar" / "ZRK-WIN32.INI",
                             folder / "plain-file" / "ZRK-WIN32.INI", folder / "a-folder"}) {
        // The loop body is the same for all four paths, so the trace puts the failing path into
        // the message.
        SCOPED_TRACE(path);
        EXPECT_EQ(IniFile(path).readString("SECURITY", "DB_SERVER", "localhost"), "localhost");
    }
}

}  // namespace
}  // namespace zrk::settings
