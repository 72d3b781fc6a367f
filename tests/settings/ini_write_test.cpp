// Writing changes only the value it sets: every other byte, the line endings,
// the file's mode and the whole file on failure stay as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/ini_file.h"
#include "tests/settings/ordinary_user.h"
#include "tests/settings/round_trip.h"
#include "tests/settings/temp_folder.h"

namespace zrk::settings {
namespace {

using testing::entryCount;
using testing::giveToOrdinaryUser;
using testing::runAsOrdinaryUser;
using testing::readBytes;
using testing::TempFolder;
using testing::writeBytes;
using testing::kAbsent;
using testing::RoundTripCase;
using namespace std::string_literals;  // "\0" inside a literal

// Masks away the file type bits and keeps only the permission bits, so the result compares
// directly with perms values.
std::filesystem::perms permissionsOf(const std::filesystem::path& file) {
    return std::filesystem::status(file).permissions() & std::filesystem::perms::mask;
}

// before holds the file's bytes, key and value go to writeString under SECURITY, and after is the
// exact byte string the file must hold afterwards.
struct WriteCase {
    const char* name;
    std::string before;
    std::string key;
    std::string value;
    std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

class WriteString : public ::testing::TestWithParam<WriteCase> {};

// The whole file is compared byte for byte, so the spacing, key spelling and line endings of every
// untouched line must survive the write.
TEST_P(WriteString, ChangesOnlyWhatItSets) {
    const WriteCase& c = GetParam();
    TempFolder folder;
    const auto path = folder / "ZRK-WIN32.INI";
    writeBytes(path, c.before);
    IniFile file(path);
    file.writeString("SECURITY", c.key, c.value);
    EXPECT_EQ(readBytes(path), c.after);
    // One entry in the folder means the write left nothing beside the target, such as a temporary
    // file it wrote first.
    EXPECT_EQ(entryCount(folder.path()), 1u) << "no temporary file left behind";
}

// What the cases show: a replaced value keeps the key's spelling and indent but drops blanks
// around the old value; a new key goes right after the section's last key line, ahead of blank
// lines, comments and the next header; a last line without an ending gets one before anything is
// appended; a missing section goes at the end in the file's line ending, and an empty file gets CR
// LF; with a duplicated section only the first copy changes; a commented-out key does not count as
// the key.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteString,
    ::testing::Values(
        WriteCase{"ReplacedInPlaceCrlf", "; top\r\n[SECURITY]\r\nPASSWORD=old\r\nUSERNAME=u\r\n", "PASSWORD", "new",
                  "; top\r\n[SECURITY]\r\nPASSWORD=new\r\nUSERNAME=u\r\n"},
        WriteCase{"ReplacedKeepingKeySpellingAndIndent", "[security]\n  password = old  \nX=1\n", "PASSWORD", "new",
                  "[security]\n  password =new\nX=1\n"},
        WriteCase{"EmptyValueReplaced", "[SECURITY]\r\nPASSWORD=\r\n", "PASSWORD", "x", "[SECURITY]\r\nPASSWORD=x\r\n"},
        WriteCase{"ReplacedOnLastLineWithoutEnding", "[SECURITY]\nPASSWORD=old", "PASSWORD", "new",
                  "[SECURITY]\nPASSWORD=new"},
        WriteCase{"ValueWrittenExactly", "[SECURITY]\r\n", "PASSWORD", "  a=b \"q\"  ",
                  "[SECURITY]\r\nPASSWORD=  a=b \"q\"  \r\n"},
        WriteCase{"EmptyValueWritten", "[SECURITY]\r\nPASSWORD=old\r\n", "PASSWORD", "", "[SECURITY]\r\nPASSWORD=\r\n"},
        WriteCase{"AppendedAtEndOfSectionBeforeBlankLine", "[SECURITY]\r\nA=1\r\n\r\n[OTHER]\r\nB=2\r\n", "C", "3",
                  "[SECURITY]\r\nA=1\r\nC=3\r\n\r\n[OTHER]\r\nB=2\r\n"},
        WriteCase{"AppendedBeforeCommentOfNextSection", "[SECURITY]\nA=1\n; the other one\n[OTHER]\n", "C", "3",
                  "[SECURITY]\nA=1\nC=3\n; the other one\n[OTHER]\n"},
        WriteCase{"AppendedAfterBareHeader", "[SECURITY]\n[OTHER]\n", "C", "3", "[SECURITY]\nC=3\n[OTHER]\n"},
        WriteCase{"CommentedKeyIsNotTheKey", "[SECURITY]\n;C=old\n", "C", "3", "[SECURITY]\nC=3\n;C=old\n"},
        WriteCase{"AppendedToLastLineWithoutEnding", "[SECURITY]\nA=1", "C", "3", "[SECURITY]\nA=1\nC=3\n"},
        WriteCase{"SameKeyInOtherSectionUntouched", "[OTHER]\nC=1\n[SECURITY]\nA=1\n", "C", "3",
                  "[OTHER]\nC=1\n[SECURITY]\nA=1\nC=3\n"},
        WriteCase{"SectionAppendedCrlf", "; note\r\n[OTHER]\r\nB=2\r\n", "C", "3",
                  "; note\r\n[OTHER]\r\nB=2\r\n[SECURITY]\r\nC=3\r\n"},
        WriteCase{"SectionAppendedLfWithoutFinalEnding", "[OTHER]\nB=2", "C", "3", "[OTHER]\nB=2\n[SECURITY]\nC=3\n"},
        WriteCase{"EmptyFileGetsCrlf", "", "C", "3", "[SECURITY]\r\nC=3\r\n"},
        WriteCase{"DuplicatedSectionFirstCopyUpdated", "[SECURITY]\nC=a\n[X]\n[security]\nC=b\n", "C", "new",
                  "[SECURITY]\nC=new\n[X]\n[security]\nC=b\n"},
        WriteCase{"DuplicatedSectionKeyAppendedToFirstCopy", "[SECURITY]\nA=1\n[X]\n[security]\nC=old\n", "C", "new",
                  "[SECURITY]\nA=1\nC=new\n[X]\n[security]\nC=old\n"}),
    [](const ::testing::TestParamInfo<WriteCase>& param) { return std::string(param.param.name); });

// Files as Windows leaves them (lone CR line ends, a crash's NUL bytes): what
// we write is what the profile functions read back, every other byte stays.
class LeftBehind : public ::testing::TestWithParam<RoundTripCase> {};

// checkRoundTrip reads every listed key, writes once, compares the bytes, then reads again, so
// each case also proves readString agrees with what writeString produced.
TEST_P(LeftBehind, ReadWrittenAndReadAgain) { testing::checkRoundTrip(GetParam()); }

// A new line takes the file's first line ending: CR LF then lone CR gives CR LF, lone CR then CR
// LF gives CR, LF then CR gives LF. Only the part of a value before its first NUL is replaced, so
// " \"h\" " before "\0\0junk" becomes "new" and the NULs and junk stay. Appended text, a new
// section included, goes before a trailing run of NULs, even in a file of NULs only.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeftBehind,
    ::testing::Values(
        RoundTripCase{"LoneCrReplaced", "[SECURITY]\rPASSWORD=zk\r", {{"PASSWORD", "zk"}}, "PASSWORD", "new",
                      "[SECURITY]\rPASSWORD=new\r"},
        RoundTripCase{"LoneCrAppendedInTheFilesOwnEnding", "[SECURITY]\rPASSWORD=zk\r",
                      {{"PASSWORD", "zk"}, {"DB_SERVER", kAbsent}}, "DB_SERVER", "h",
                      "[SECURITY]\rPASSWORD=zk\rDB_SERVER=h\r"},
        RoundTripCase{"LoneCrWithoutFinalEnding", "[SECURITY]\rPASSWORD=zk", {{"PASSWORD", "zk"}}, "DB_SERVER", "h",
                      "[SECURITY]\rPASSWORD=zk\rDB_SERVER=h\r"},
        RoundTripCase{"LoneCrReplacedOnLastLineWithoutEnding", "[SECURITY]\rPASSWORD=zk", {}, "PASSWORD", "new",
                      "[SECURITY]\rPASSWORD=new"},
        RoundTripCase{"LoneCrAppendedBeforeNextSection", "[SECURITY]\rA=1\r\r[OTHER]\rC=2\r",
                      {{"A", "1"}, {"C", kAbsent}}, "C", "3", "[SECURITY]\rA=1\rC=3\r\r[OTHER]\rC=2\r"},
        RoundTripCase{"LoneCrSectionAppended", "[OTHER]\rB=2", {{"B", kAbsent}}, "B", "3",
                      "[OTHER]\rB=2\r[SECURITY]\rB=3\r"},
        RoundTripCase{"CrMixedWithCrlfFollowsTheFirstEnding", "[SECURITY]\r\nA=1\rB=2\r\n", {{"A", "1"}, {"B", "2"}},
                      "C", "3", "[SECURITY]\r\nA=1\rB=2\r\nC=3\r\n"},
        RoundTripCase{"CrFirstThenCrlf", "[SECURITY]\rA=1\r\nB=2", {{"A", "1"}, {"B", "2"}}, "C", "3",
                      "[SECURITY]\rA=1\r\nB=2\rC=3\r"},
        RoundTripCase{"CrMixedReplacedInPlace", "[SECURITY]\r\nA=1\rB=2\r\n", {{"A", "1"}, {"B", "2"}}, "A", "x",
                      "[SECURITY]\r\nA=x\rB=2\r\n"},
        RoundTripCase{"LfThenCr", "[SECURITY]\n\rA=1\n\r", {{"A", "1"}}, "C", "3", "[SECURITY]\n\rA=1\nC=3\n\r"},
        RoundTripCase{"NulsAfterValueReplacedTailKept", "[SECURITY]\r\nDB_SERVER=h\0\0\0\0"s, {{"DB_SERVER", "h"}},
                      "DB_SERVER", "new", "[SECURITY]\r\nDB_SERVER=new\0\0\0\0"s},
        RoundTripCase{"NulsAfterValueKeyAppendedBeforeThem", "[SECURITY]\r\nDB_SERVER=h\0\0\0\0"s,
                      {{"DB_SERVER", "h"}, {"PASSWORD", kAbsent}}, "PASSWORD", "p",
                      "[SECURITY]\r\nDB_SERVER=h\r\nPASSWORD=p\r\n\0\0\0\0"s},
        RoundTripCase{"NulsAfterValueInsideTheFile", "[SECURITY]\r\nDB_SERVER= \"h\" \0\0junk\r\nPASSWORD=zk\r\n"s,
                      {{"DB_SERVER", "h"}, {"PASSWORD", "zk"}}, "DB_SERVER", "new",
                      "[SECURITY]\r\nDB_SERVER=new\0\0junk\r\nPASSWORD=zk\r\n"s},
        RoundTripCase{"NulsAfterTheLastLine", "[SECURITY]\r\nA=1\r\n\0\0\0\0"s, {{"A", "1"}}, "C", "3",
                      "[SECURITY]\r\nA=1\r\nC=3\r\n\0\0\0\0"s},
        RoundTripCase{"NulsAtTheEndSectionAppendedBeforeThem", "[OTHER]\nB=2\n\0\0\0"s, {{"B", kAbsent}}, "B", "3",
                      "[OTHER]\nB=2\n[SECURITY]\nB=3\n\0\0\0"s},
        RoundTripCase{"OnlyNuls", "\0\0\0\0\0\0\0\0"s, {{"A", kAbsent}}, "A", "1",
                      "[SECURITY]\r\nA=1\r\n\0\0\0\0\0\0\0\0"s},
        RoundTripCase{"LoneCrAndNuls", "[SECURITY]\rPASSWORD=zk\0\0"s, {{"PASSWORD", "zk"}}, "USERNAME", "u",
                      "[SECURITY]\rPASSWORD=zk\rUSERNAME=u\r\0\0"s}),
    testing::roundTripName);

// With two SECURITY sections the key goes into the first copy, the only one a read looks at, so C
// reads back as "new" while the second copy's C=old stays in the file.
TEST(WriteStringDuplicatedSection, ReadsBackWhatItWrote) {
    TempFolder folder;
    const auto path = folder / "ZRK-WIN32.INI";
    writeBytes(path, "[SECURITY]\r\nA=1\r\n[SECURITY]\r\nC=old\r\n");
    IniFile file(path);
    file.writeString("SECURITY", "C", "new");
    EXPECT_EQ(file.readString("SECURITY", "C", "?"), "new");
    EXPECT_EQ(file.readString("SECURITY", "A", "?"), "1");
}

// No file exists: the first write creates it with CR LF endings, the second appends to it, and the
// mode ends up as owner read and write with nothing for group or others.
TEST(WriteStringNewFile, UsesCrlfAndOwnerOnlyPermissions) {
    TempFolder folder;
    const auto path = folder / "ZRK-WIN32.INI";
    IniFile file(path);
    file.writeString("SECURITY", "PASSWORD", "x");
    file.writeString("SECURITY", "DB_SERVER", "h");
    EXPECT_EQ(readBytes(path), "[SECURITY]\r\nPASSWORD=x\r\nDB_SERVER=h\r\n");
    EXPECT_EQ(permissionsOf(path), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Two modes, one readable by others and one group-writable; a rewrite must keep each as set
// instead of giving the file the owner-only mode a new file gets.
TEST(WriteStringExistingFile, KeepsItsPermissions) {
    using std::filesystem::perms;
    for (const perms mode : {perms::owner_read | perms::owner_write | perms::group_read | perms::others_read,
                             perms::owner_read | perms::owner_write | perms::group_read | perms::group_write}) {
        TempFolder folder;
        const auto path = folder / "ZRK-WIN32.INI";
        writeBytes(path, "[SECURITY]\r\n");
        std::filesystem::permissions(path, mode);
        IniFile(path).writeString("SECURITY", "PASSWORD", "x");
        EXPECT_EQ(permissionsOf(path), mode);
    }
}

// The write must reach the link's target while the link stays a symlink, not turn into a regular
// file holding the new contents.
TEST(WriteStringThroughLink, UpdatesTheTargetAndKeepsTheLink) {
    TempFolder folder;
    const auto target = folder / "shared.ini";
    const auto link = folder / "ZRK-WIN32.INI";
    writeBytes(target, "[SECURITY]\r\nPASSWORD=old\r\n");
    std::filesystem::create_symlink(target, link);
    IniFile(link).writeString("SECURITY", "PASSWORD", "new");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readBytes(target), "[SECURITY]\r\nPASSWORD=new\r\n");
}

// Tests may run as root, which ignores permission bits: these paths fail for anyone.
TEST(WriteStringUnwritable, FailsWithThePathAndCreatesNothing) {
    TempFolder folder;
    writeBytes(folder / "plain-file", "x");
    std::filesystem::create_directory(folder / "a-folder");
    // Three paths: inside a folder that does not exist, below a plain file, and a folder itself.
    // The error text must be exactly "Unable to write to " followed by the path as given.
    for (const auto& path : {folder / "Ayarlar" / "ZRK-WIN32.INI", folder / "plain-file" / "ZRK-WIN32.INI",
                             folder / "a-folder"}) {
        SCOPED_TRACE(path);
        IniFile file(path);
        try {
            file.writeString("SECURITY", "PASSWORD", "x");
            ADD_FAILURE() << "write did not fail";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), ("Unable to write to " + path.string()).c_str());
        }
    }
    // Nothing was made by the failures: the missing folder was not created, the plain file kept
    // its one byte, and the folder still holds only plain-file and a-folder.
    EXPECT_FALSE(std::filesystem::exists(folder / "Ayarlar"));
    EXPECT_EQ(readBytes(folder / "plain-file"), "x");
    EXPECT_EQ(entryCount(folder.path()), 2u);
}

TEST(WriteStringUnwritable, ReadOnlyFolderFailsForOrdinaryUsers) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    TempFolder folder;
    const auto locked = folder / "locked";
    std::filesystem::create_directory(locked);
    writeBytes(locked / "ZRK-WIN32.INI", "[SECURITY]\r\nPASSWORD=old\r\n");
    // Read and search but no write on the folder, so a file can neither be created in it nor
    // renamed over the settings file.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_THROW(IniFile(locked / "ZRK-WIN32.INI").writeString("SECURITY", "PASSWORD", "new"), std::runtime_error);
    // Write permission comes back before the check; without it no entry in the folder could be
    // removed afterwards.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    EXPECT_EQ(readBytes(locked / "ZRK-WIN32.INI"), "[SECURITY]\r\nPASSWORD=old\r\n");
}

// A rename needs only the folder's permission: without a look at the file
// itself, a settings file its owner made read-only would be replaced anyway.
TEST(WriteStringUnwritable, ReadOnlyFileIsRefusedAndKeepsItsContentModeAndOwner) {
    // Folder and file both belong to the ordinary user, so the folder is writable and a rename
    // over the file would succeed; only the file's own read-only mode can make the write fail.
    TempFolder folder;
    giveToOrdinaryUser(folder.path());
    const auto path = folder / "ZRK-WIN32.INI";
    writeBytes(path, "[SECURITY]\r\nPASSWORD=old\r\n");
    giveToOrdinaryUser(path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    // Inode, mode and owner taken before the write show afterwards that the file was not swapped
    // for a new one, which matching bytes alone would not show.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    // runAsOrdinaryUser gives "thrown: " plus the exception message, hence the prefix in the
    // expected outcome.
    const std::string outcome = runAsOrdinaryUser([&] { IniFile(path).writeString("SECURITY", "PASSWORD", "new"); });

    EXPECT_EQ(outcome, "thrown: Unable to write to " + path.string());
    EXPECT_EQ(readBytes(path), "[SECURITY]\r\nPASSWORD=old\r\n");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(entryCount(folder.path()), 1u);
}

// A file another user owns but lets us write (group-writable) keeps its owner:
// a new file renamed over it would belong to us.
TEST(WriteStringExistingFile, WritableFileOfAnotherOwnerKeepsOwnerAndMode) {
    if (!testing::runningAsRoot()) GTEST_SKIP() << "only root can make a file of another owner";
    TempFolder folder;
    giveToOrdinaryUser(folder.path());
    const auto path = folder / "ZRK-WIN32.INI";
    // The old value is longer than the new one, so the file must get shorter; any bytes left over
    // from the old content would show in the comparison below.
    writeBytes(path, "[SECURITY]\r\nPASSWORD=a much longer old value\r\nX=1\r\n");
    // Root becomes the owner and kNoGroup the group; the ordinary user runs with that group, so it
    // reaches the file only through the group bits set next.
    ASSERT_EQ(::chown(path.c_str(), 0, testing::kNoGroup), 0);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read | std::filesystem::perms::group_write);

    // An empty string means the write returned without throwing.
    EXPECT_EQ(runAsOrdinaryUser([&] { IniFile(path).writeString("SECURITY", "PASSWORD", "new"); }), "");

    EXPECT_EQ(readBytes(path), "[SECURITY]\r\nPASSWORD=new\r\nX=1\r\n");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(after.st_gid, testing::kNoGroup);
    // 0660 is the mode set above, owner and group read and write; masking with 07777 keeps the
    // setuid, setgid and sticky bits too, so none of them may have appeared.
    EXPECT_EQ(after.st_mode & 07777, 0660u);
    EXPECT_EQ(entryCount(folder.path()), 1u) << "no temporary file left behind";
}

// A line break would let a value smuggle in other keys ("x", break, "DB_SERVER=evil").
TEST(WriteStringLineBreak, IsRefusedNamingTheKeyAndNothingIsWritten) {
    const std::string before = "[SECURITY]\r\nPASSWORD=old\r\nDB_SERVER=good\r\n";
    // CR LF, LF, a lone CR and a bare LF are each refused; the file keeps its bytes and DB_SERVER
    // still reads "good".
    for (const std::string value : {"x\r\nDB_SERVER=evil", "x\nDB_SERVER=evil", "x\rDB_SERVER=evil", "\n"}) {
        TempFolder folder;
        const auto path = folder / "ZRK-WIN32.INI";
        writeBytes(path, before);
        IniFile file(path);
        try {
            file.writeString("SECURITY", "PASSWORD", value);
            ADD_FAILURE() << "line break accepted";
        } catch (const std::runtime_error& error) {
            // Only checks that the message names the key, not its full wording.
            EXPECT_NE(std::string(error.what()).find("PASSWORD"), std::string::npos) << error.what();
        }
        EXPECT_EQ(readBytes(path), before);
        // The same IniFile object that refused the write must still read the unchanged file.
        EXPECT_EQ(file.readString("SECURITY", "DB_SERVER", "?"), "good");
    }
}

// Windows reads a value up to its first NUL: "x\0y" written would read back as "x".
TEST(WriteStringNul, IsRefusedNamingTheKeyAndNothingIsWritten) {
    const std::string before = "[SECURITY]\r\nPASSWORD=old\r\n";
    TempFolder folder;
    const auto path = folder / "ZRK-WIN32.INI";
    writeBytes(path, before);
    try {
        // USERNAME is valid and comes first, yet the whole batch is refused because PASSWORD holds
        // a NUL: the file stays as before, USERNAME included. The s suffix keeps the NUL, making
        // the value three characters long.
        IniFile(path).writeStrings("SECURITY", {{"USERNAME", "u"}, {"PASSWORD", "x\0y"s}});
        ADD_FAILURE() << "NUL accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("PASSWORD"), std::string::npos) << error.what();
    }
    EXPECT_EQ(readBytes(path), before);
    // A NUL in a key is refused too; without the s suffix the key would end at "PASS" and the call
    // would succeed.
    EXPECT_THROW(IniFile(path).writeString("SECURITY", "PASS\0WORD"s, "x"), std::runtime_error);
    EXPECT_EQ(readBytes(path), before);
}

// A refused value must not leave even an empty file where none existed.
TEST(WriteStringLineBreak, MissingFileIsNotCreated) {
    TempFolder folder;
    const auto path = folder / "ZRK-WIN32.INI";
    IniFile file(path);
    EXPECT_THROW(file.writeString("SECURITY", "PASSWORD", "a\nb"), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// One bad value keeps the valid change to A out as well; the file keeps its bytes.
TEST(WriteStrings, RefusesTheWholeBatchWhenOneValueHasALineBreak) {
    TempFolder folder;
    const auto path = folder / "ZRK-WIN32.INI";
    writeBytes(path, "[SECURITY]\r\nA=1\r\n");
    IniFile file(path);
    EXPECT_THROW(file.writeStrings("SECURITY", {{"A", "2"}, {"B", "x\ny"}}), std::runtime_error);
    EXPECT_EQ(readBytes(path), "[SECURITY]\r\nA=1\r\n");
}

// FlushIniFile on a missing file and on a path whose folder is missing does not throw, and after a
// write it leaves the bytes as written.
TEST(FlushIniFile, SucceedsOnWrittenFileAndIgnoresMissingOne) {
    TempFolder folder;
    const auto path = folder / "ZRK-WIN32.INI";
    EXPECT_NO_THROW(FlushIniFile(path));
    EXPECT_NO_THROW(FlushIniFile(folder / "Ayarlar" / "ZRK-WIN32.INI"));
    IniFile(path).writeString("SECURITY", "A", "1");
    EXPECT_NO_THROW(FlushIniFile(path));
    EXPECT_EQ(readBytes(path), "[SECURITY]\r\nA=1\r\n");
}

// A folder we may write but not read cannot be opened to flush its entry; the
// content itself is on disk, so the save stands.
TEST(FlushIniFile, AFolderThatCannotBeFlushedDoesNotFailTheSave) {
    TempFolder folder;
    const auto locked = folder / "write-only";
    std::filesystem::create_directory(locked);
    giveToOrdinaryUser(folder.path());
    giveToOrdinaryUser(locked);
    // Write and search without read: entries can be created and renamed in the folder, but it
    // cannot be opened for reading.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_write | std::filesystem::perms::owner_exec);
    const auto path = locked / "ZRK-WIN32.INI";

    // Both the write and the flush run as the ordinary user, for whom the missing read permission
    // holds; an empty string means neither threw.
    EXPECT_EQ(runAsOrdinaryUser([&] {
                  IniFile(path).writeString("SECURITY", "A", "1");
                  FlushIniFile(path);
              }),
              "");

    // Full permission comes back before the bytes are read and the folder is cleaned up.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    EXPECT_EQ(readBytes(path), "[SECURITY]\r\nA=1\r\n");
}

// BoolToYN returns a single character, so the checks compare against 'Y' and 'N', not strings.
TEST(BoolToYN, IsYForTrueAndNForFalse) {
    EXPECT_EQ(BoolToYN(true), 'Y');
    EXPECT_EQ(BoolToYN(false), 'N');
}

}  // namespace
}  // namespace zrk::settings
