// The twelve keys: defaults, conversions, save order and what a save leaves alone.
#include <gtest/gtest.h>

#include "platform/system.h"
#include "settings/settings.h"
#include "settings/settings_path.h"
#include "settings/str_to_int.h"
#include "tests/settings/ordinary_user.h"
#include "tests/settings/temp_folder.h"
#include "tests/support/platform_traits.h"

namespace zrk::settings {
namespace {

using testing::entryCount;
using testing::readBytes;
using testing::TempFolder;
using testing::writeBytes;

// Each test gets a fresh TempFolder that is removed afterwards. A test that needs file content
// writes it through fileWith, and the other tests leave the file missing.
class SettingsFile : public ::testing::Test {
protected:
    // This is the same file name that settingsFilePath puts under Ayarlar.
    std::filesystem::path path() const { return folder_ / "ZRK-WIN32.INI"; }
    // Truncates and rewrites the whole file each time, so every loop case starts from exactly
    // these bytes and never from an earlier case's save.
    IniFile fileWith(std::string_view bytes) const {
        writeBytes(path(), bytes);
        return IniFile(path());
    }

    // Made before each test body and removed with everything in it afterwards, so nothing one test
    // writes can reach the next.
    TempFolder folder_;
};

// With no file, every key falls back to its default. The default "0" for vtNetworkType converts to
// 0, and the access-code hash is empty.
TEST_F(SettingsFile, MissingFileGivesEveryDefault) {
    const Settings loaded = loadSettings(IniFile(path()));
    EXPECT_EQ(loaded.password, "zk");
    EXPECT_EQ(loaded.username, "root");
    EXPECT_EQ(loaded.dbServer, "localhost");
    EXPECT_EQ(loaded.dbName, "ZerkovaLodrinData");
    EXPECT_EQ(loaded.soap, "localhost");
    EXPECT_EQ(loaded.dbYolu, "C:\\Program Files\\MySQL\\MySQL Server 5.0\\data\\");
    EXPECT_FALSE(loaded.autoLogin);
    EXPECT_EQ(loaded.autoLoginUser, "");
    EXPECT_EQ(loaded.autoLoginPassword, "");
    EXPECT_EQ(loaded.dbType, "mysql-5");
    EXPECT_FALSE(loaded.exProvider);
    EXPECT_EQ(loaded.vtNetworkType, "0");
    EXPECT_EQ(StrToInt(loaded.vtNetworkType), 0);
    EXPECT_EQ(accessCodeSha256(IniFile(path())), "");
}

// The keys are listed in an order other than the save order, with DB_YOLU among them, so reading
// goes by key name and not by position.
TEST_F(SettingsFile, EveryKeyIsReadFromTheFile) {
    const Settings loaded = loadSettings(fileWith(
        "[SECURITY]\r\nPASSWORD=p\r\nUSERNAME=u\r\nDB_SERVER=s\r\nDB_NAME=n\r\nSOAP=w\r\nDB_YOLU=/var/lib/mysql/\r\n"
        "AUTO_LOGIN=Y\r\nAUTO_LOGIN_USER=au\r\nAUTO_LOGIN_PASSWORD=ap\r\nDB_TYPE=mysql-4.1\r\nEX_PROVIDER=Y\r\n"
        "VT_NETWORK_TYPE=2\r\n"));
    EXPECT_EQ(loaded.password, "p");
    EXPECT_EQ(loaded.username, "u");
    EXPECT_EQ(loaded.dbServer, "s");
    EXPECT_EQ(loaded.dbName, "n");
    EXPECT_EQ(loaded.soap, "w");
    EXPECT_EQ(loaded.dbYolu, "/var/lib/mysql/");
    EXPECT_TRUE(loaded.autoLogin);
    EXPECT_EQ(loaded.autoLoginUser, "au");
    EXPECT_EQ(loaded.autoLoginPassword, "ap");
    EXPECT_EQ(loaded.dbType, "mysql-4.1");
    EXPECT_TRUE(loaded.exProvider);
    EXPECT_EQ(loaded.vtNetworkType, "2");
}

// isYes is checked on the raw text, so " Y " and "\"Y\"" are false for isYes itself but become
// true through loading, which unquotes and trims first.
TEST_F(SettingsFile, OnlyExactlyYIsTrue) {
    struct Case {
        const char* stored;
        bool yes;
    };
    // The value is unquoted and trimmed before the comparison, as any read is.
    const Case cases[] = {{"Y", true}, {" Y ", true}, {"\"Y\"", true}, {"y", false}, {"yes", false},
                          {"YES", false}, {"1", false}, {"", false}, {"N", false}, {"T", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // LF-only line ends are accepted as well as CRLF.
        const Settings loaded = loadSettings(
            fileWith(std::string("[SECURITY]\nAUTO_LOGIN=") + c.stored + "\nEX_PROVIDER=" + c.stored + "\n"));
        EXPECT_EQ(loaded.autoLogin, c.yes);
        EXPECT_EQ(loaded.exProvider, c.yes);
        EXPECT_EQ(isYes(c.stored), std::string_view(c.stored) == "Y");
    }
}

// A lowercase "y" is not "Y", so autoLogin stays false, and keys the file lacks keep their
// defaults.
TEST_F(SettingsFile, OnlyKeyIsLowerCaseAutoLogin) {
    const Settings loaded = loadSettings(fileWith("[SECURITY]\r\nAUTO_LOGIN=y\r\n"));
    EXPECT_FALSE(loaded.autoLogin);
    EXPECT_EQ(loaded.dbServer, "localhost");
}

// A key that is present but empty gives "". Only a key that is absent brings the default.
TEST_F(SettingsFile, PresentEmptyHostStaysEmpty) {
    EXPECT_EQ(loadSettings(fileWith("[SECURITY]\r\nDB_SERVER=\r\n")).dbServer, "");
}

// An empty stored value loads as "", and converting it throws with the empty text quoted. Any
// caller of StrToInt on this field must expect runtime_error.
TEST_F(SettingsFile, PresentEmptyNetworkTypeFailsTheConversion) {
    const Settings loaded = loadSettings(fileWith("[SECURITY]\r\nVT_NETWORK_TYPE=\r\n"));
    EXPECT_EQ(loaded.vtNetworkType, "");
    try {
        StrToInt(loaded.vtNetworkType);
        ADD_FAILURE() << "empty text converted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "'' is not a valid integer value");
    }
}

// Only the first '=' splits key from value. Later '=' signs are written unescaped and read back
// whole.
TEST_F(SettingsFile, PasswordWithEqualsSignsRoundTrips) {
    IniFile file(path());
    Settings values;
    values.password = "a=b==c=";
    saveSettings(file, values);
    EXPECT_NE(readBytes(path()).find("PASSWORD=a=b==c=\r\n"), std::string::npos);
    EXPECT_EQ(loadSettings(file).password, "a=b==c=");
}

// Save writes the value exactly as given, but load trims it. Leading and trailing blanks of a
// password therefore do not survive a save and a reload.
TEST_F(SettingsFile, BlanksAroundAPasswordAreLostOnTheNextLoad) {
    IniFile file(path());
    Settings values;
    values.password = " pw ";
    saveSettings(file, values);
    EXPECT_NE(readBytes(path()).find("PASSWORD= pw \r\n"), std::string::npos) << "stored exactly as entered";
    EXPECT_EQ(loadSettings(file).password, "pw");
}

// A save to a missing file creates [SECURITY] with eleven keys in a fixed order, and booleans are
// written as Y or N. DB_YOLU is not among the keys written.
TEST_F(SettingsFile, NewFileHoldsElevenKeysInWriteOrder) {
    IniFile file(path());
    Settings values;
    values.autoLogin = true;
    values.autoLoginUser = "ayşe";
    values.vtNetworkType = "1";
    saveSettings(file, values);
    // The whole file is compared byte for byte, so this one check fixes the key order, the CRLF
    // ends and the bytes of the non-ASCII user name.
    EXPECT_EQ(readBytes(path()),
              "[SECURITY]\r\n"
              "PASSWORD=zk\r\n"
              "DB_SERVER=localhost\r\n"
              "USERNAME=root\r\n"
              "DB_NAME=ZerkovaLodrinData\r\n"
              "SOAP=localhost\r\n"
              "DB_TYPE=mysql-5\r\n"
              "AUTO_LOGIN=Y\r\n"
              "AUTO_LOGIN_USER=ay\xFE" "e\r\n"
              "AUTO_LOGIN_PASSWORD=\r\n"
              "EX_PROVIDER=N\r\n"
              "VT_NETWORK_TYPE=1\r\n");
    // Where POSIX modes exist, the new file must be exactly 0600. othersMayRead covers the same
    // rule on every platform.
    if (test::kPosixModes) {
        EXPECT_EQ(std::filesystem::status(path()).permissions() & std::filesystem::perms::mask,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    EXPECT_EQ(platform::othersMayRead(path()), false) << "the password in it is the owner's alone";
    // One entry only: the save leaves no temporary or backup file beside the settings file.
    EXPECT_EQ(entryCount(folder_.path()), 1u);
}

// A file shared with other programs: only the values that changed may differ.
TEST_F(SettingsFile, FullSaveKeepsEveryOtherByte) {
    // The file holds an unrelated PASSWORD in another section, a lowercase section name, comments,
    // a spaced key, a quoted value, keys that save never writes and a later section.
    const std::string before =
        "; Zerkova ayarlar\xFD\r\n"
        "[GENEL]\r\n"
        "DIL=TR\r\n"
        "PASSWORD=not-ours\r\n"
        "\r\n"
        "[security]\r\n"
        "; veritaban\xFD\r\n"
        "db_server = eski-sunucu\r\n"
        "PASSWORD=\"eski\"\r\n"
        "USERNAME=root\r\n"
        "DB_YOLU=D:\\Veri\\\r\n"
        "ERISIM_KODU_SHA256=ABC123\r\n"
        "BILINMEYEN=kals\xFDn\r\n"
        "DB_NAME=ZerkovaLodrinData\r\n"
        "SOAP=localhost\r\n"
        "DB_TYPE=mysql-5\r\n"
        "AUTO_LOGIN=N\r\n"
        "AUTO_LOGIN_USER=\r\n"
        "AUTO_LOGIN_PASSWORD=\r\n"
        "EX_PROVIDER=N\r\n"
        "VT_NETWORK_TYPE=0\r\n"
        "\r\n"
        "[SON]\r\n"
        "X=1\r\n";
    IniFile file = fileWith(before);
    Settings values = loadSettings(file);
    // The quotes around the stored value are stripped on load.
    EXPECT_EQ(values.password, "eski");
    values.dbServer = "yeni-sunucu";
    values.password = "yeni";
    values.exProvider = true;
    // Only three values differ from what was loaded. The other keys are saved with unchanged
    // values, and their lines must stay byte for byte.
    saveSettings(file, values);

    std::string expected = before;
    // ASSERT_NE inside the lambda returns only from the lambda, so a pattern that is missing is
    // reported and the test still goes on.
    const auto replace = [&expected](const std::string& from, const std::string& to) {
        const std::size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    // The changed line keeps the file's key spelling and everything up to '=', here "db_server ",
    // while the blank after '=' goes. The quotes on PASSWORD are not rewritten either.
    replace("db_server = eski-sunucu\r\n", "db_server =yeni-sunucu\r\n");
    replace("PASSWORD=\"eski\"\r\n", "PASSWORD=yeni\r\n");
    replace("EX_PROVIDER=N\r\n", "EX_PROVIDER=Y\r\n");
    EXPECT_EQ(readBytes(path()), expected);
    // ERISIM_KODU_SHA256 is never rewritten by the save; the getter lowercases on reading.
    EXPECT_EQ(accessCodeSha256(file), "abc123");
}

// Each string field in turn gets a CR LF followed by a forged key. The save must throw naming that
// field's key and leave the file untouched.
TEST_F(SettingsFile, LineBreakInAnyValueRefusesTheWholeSave) {
    struct Field {
        const char* key;
        // A pointer to member lets one loop set any of the nine string fields.
        std::string Settings::*member;
    };
    const Field fields[] = {
        {"PASSWORD", &Settings::password},       {"DB_SERVER", &Settings::dbServer},
        {"USERNAME", &Settings::username},       {"DB_NAME", &Settings::dbName},
        {"SOAP", &Settings::soap},               {"DB_TYPE", &Settings::dbType},
        {"AUTO_LOGIN_USER", &Settings::autoLoginUser}, {"AUTO_LOGIN_PASSWORD", &Settings::autoLoginPassword},
        {"VT_NETWORK_TYPE", &Settings::vtNetworkType},
    };
    const std::string before = "[SECURITY]\r\nDB_SERVER=good\r\n";
    for (const Field& field : fields) {
        SCOPED_TRACE(field.key);
        IniFile file = fileWith(before);
        Settings values;
        values.*(field.member) = "x\r\nDB_SERVER=evil";
        try {
            saveSettings(file, values);
            ADD_FAILURE() << "line break accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(field.key), std::string::npos) << error.what();
        }
        // Not even the keys before the bad value were written: a refused save changes no byte.
        EXPECT_EQ(readBytes(path()), before);
    }
}

// Save does not create a missing parent folder; it throws with the full path instead.
TEST_F(SettingsFile, SaveWithoutTheAyarlarFolderFailsAndCreatesNothing) {
    const auto missing = folder_ / "Ayarlar" / "ZRK-WIN32.INI";
    IniFile file(missing);
    try {
        saveSettings(file, Settings{});
        ADD_FAILURE() << "save succeeded";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + missing.string());
    }
    EXPECT_FALSE(std::filesystem::exists(folder_ / "Ayarlar"));
}

// The stored hash is trimmed and lowercased, and an absent key gives "".
TEST_F(SettingsFile, AccessCodeHashIsTrimmedAndLowerCased) {
    EXPECT_EQ(accessCodeSha256(fileWith("[SECURITY]\r\nERISIM_KODU_SHA256=  9F86D0818884C7E2 \r\n")),
              "9f86d0818884c7e2");
    EXPECT_EQ(accessCodeSha256(fileWith("[SECURITY]\r\nPASSWORD=x\r\n")), "");
}

// The default DB_YOLU is a Windows path: on this machine it names no folder.
TEST(DataFolderOverride, IsNothingWhenEmptyOrTheDefault) {
    // Empty text and the exact default both give nullopt, so only another value the operator set
    // overrides the data folder.
    EXPECT_EQ(dataFolderOverride(""), std::nullopt);
    EXPECT_EQ(dataFolderOverride(Defaults::DbYolu), std::nullopt);
    EXPECT_EQ(dataFolderOverride("/var/lib/mysql"), "/var/lib/mysql");
    // One trailing backslash or slash is dropped, and a path without one is returned as is.
    EXPECT_EQ(dataFolderOverride("/srv/veri\\"), "/srv/veri");
    EXPECT_EQ(dataFolderOverride("D:\\MySQL\\data\\"), "D:\\MySQL\\data") << "another Windows path is the operator's own";
}

// A non-empty YEDEK_YOLU wins. If it is absent or empty, the result is "Yedek" in the parent of
// the settings file's folder.
TEST_F(SettingsFile, BackupFolderIsYedekYoluOrYedekBesideTheSettingsFolder) {
    EXPECT_EQ(backupFolder(fileWith("[SECURITY]\r\nYEDEK_YOLU=/srv/yedek\r\n")), "/srv/yedek");
    const std::filesystem::path beside = folder_.path().parent_path() / "Yedek";
    EXPECT_EQ(backupFolder(fileWith("[SECURITY]\r\nPASSWORD=x\r\n")), beside);
    EXPECT_EQ(backupFolder(fileWith("[SECURITY]\r\nYEDEK_YOLU=\r\n")), beside) << "an empty value names no folder";
}

// An absent or empty key gives 30. A trimmed non-negative number gives its value. A suffix, a sign
// or a number that is too large gives 0.
TEST_F(SettingsFile, RetentionIsDaysThirtyWhenAbsentAndNothingIsDeletedOnAValueNotUnderstood) {
    const std::pair<const char*, int> cases[] = {
        {"[SECURITY]\r\nPASSWORD=x\r\n", 30},          {"[SECURITY]\r\nYEDEK_SAKLAMA_GUN=\r\n", 30},
        {"[SECURITY]\r\nYEDEK_SAKLAMA_GUN=7\r\n", 7},   {"[SECURITY]\r\nYEDEK_SAKLAMA_GUN= 90 \r\n", 90},
        {"[SECURITY]\r\nYEDEK_SAKLAMA_GUN=0\r\n", 0},   {"[SECURITY]\r\nYEDEK_SAKLAMA_GUN=7g\r\n", 0},
        {"[SECURITY]\r\nYEDEK_SAKLAMA_GUN=-5\r\n", 0},  {"[SECURITY]\r\nYEDEK_SAKLAMA_GUN=99999999\r\n", 0},
    };
    for (const auto& [text, days] : cases) EXPECT_EQ(backupRetentionDays(fileWith(text)), days) << text;
}

// A missing file or a readable regular file is no problem, and a folder gets the not-regular
// reason.
TEST_F(SettingsFile, AFileThatCannotBeReadIsNamedWithTheReasonAndAMissingOneIsNoProblem) {
    EXPECT_EQ(settingsFileProblem(path()), std::nullopt) << "missing: the defaults";
    fileWith("[SECURITY]\r\nPASSWORD=x\r\n");
    EXPECT_EQ(settingsFileProblem(path()), std::nullopt);
    EXPECT_EQ(settingsFileProblem(folder_.path()), "düzenli bir dosya değil (FIFO, aygıt ya da klasör)");
    // runAsOrdinaryUser reports a thrown message as "thrown: ...", so the lambda throws its result
    // to carry it out.
    if (!testing::runningAsRoot()) GTEST_SKIP() << "the unreadable case needs root (to become nobody)";
    // The folder becomes 0755 and the file stays root's at 0600, so the ordinary user reaches the
    // name but cannot open it.
    std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                     std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                                     std::filesystem::perms::others_exec);
    std::filesystem::permissions(path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string seen = testing::runAsOrdinaryUser([this] {
        throw std::runtime_error(settingsFileProblem(path()).value_or("readable"));
    });
    EXPECT_EQ(seen, "thrown: Permission denied");
}

// The save writes only its own eleven keys, so YEDEK_YOLU survives a save of defaults.
TEST_F(SettingsFile, SavingNeverWritesYedekYolu) {
    IniFile file = fileWith("[SECURITY]\r\nYEDEK_YOLU=/srv/yedek\r\n");
    saveSettings(file, Settings{});
    EXPECT_EQ(backupFolder(IniFile(path())), "/srv/yedek");
}

// The first check shows that executableFolder is the test binary's own folder, with or without
// .exe.
TEST(SettingsLocation, IsAyarlarBesideTheExecutable) {
    EXPECT_TRUE(std::filesystem::exists(executableFolder() / "settings_tests") ||
                std::filesystem::exists(executableFolder() / "settings_tests.exe"));
    EXPECT_EQ(settingsFilePath(), executableFolder() / "Ayarlar" / "ZRK-WIN32.INI");
}

}  // namespace
}  // namespace zrk::settings
