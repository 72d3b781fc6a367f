// The copy of a table's files: byte for byte, only from this machine's data
// folder, never into it, never outside the database's folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "maintenance/table_backup.h"
#include "tests/settings/temp_folder.h"

namespace zrk::test {
namespace {

namespace fs = std::filesystem;
using settings::testing::readBytes;
using settings::testing::TempFolder;
using settings::testing::writeBytes;
using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Fixture {
    TempFolder temp;
    fs::path data = temp / "data";
    fs::path backupRoot = temp / "Yedek";
    // 2026-12-12 20:53:10 UTC; the folder name is in local time.
    std::chrono::system_clock::time_point passStart = std::chrono::system_clock::from_time_t(1797108790);
    FolderBackup backup{backupRoot, data, passStart};

    Fixture() {
        fs::create_directories(data / "shop");
        writeBytes(data / "shop" / "t.frm", std::string("frm\0bytes", 9));
        writeBytes(data / "shop" / "t.MYD", std::string(5000, '\xff'));
        writeBytes(data / "shop" / "t.MYI", "index");
        writeBytes(data / "shop" / "other.MYD", "not this one");
        backup.localHostName = "here";
    }
    TableFiles table(std::string stem = "t") const {
        return {(data / "").string(), "here", "shop", std::move(stem)};
    }
};

TEST(FolderBackup, CopiesEachFileOfTheTableByteForByteIntoAPrivateFolderOfThePass) {
    Fixture f;

    const fs::path copy = f.backup.copy(f.table());

    EXPECT_EQ(copy, f.backupRoot / passTimestamp(f.passStart) / "shop");
    for (const char* name : {"t.frm", "t.MYD", "t.MYI"}) EXPECT_EQ(readBytes(copy / name), readBytes(f.data / "shop" / name)) << name;
    EXPECT_FALSE(fs::exists(copy / "other.MYD"));
    EXPECT_FALSE(fs::exists(copy / "t.MAD"));
    EXPECT_EQ(fs::status(copy.parent_path()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(copy / "t.MYD").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(FolderBackup, AFolderNamedByTheDateAndTimeInLocalTime) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(passTimestamp(std::chrono::system_clock::from_time_t(1797108790)), "2026-12-12_20-53-10");
}

TEST(FolderBackup, ALaterPassInTheSameSecondGetsAFolderOfItsOwn) {
    Fixture f;
    FolderBackup second{f.backupRoot, f.data, f.passStart};
    second.localHostName = "here";
    const fs::path first = f.backup.copy(f.table());
    const fs::path other = second.copy(f.table());
    EXPECT_NE(first, other);
    EXPECT_EQ(other.parent_path().filename(), passTimestamp(f.passStart) + "-2");
}

TEST(FolderBackup, RefusesWhatItCannotCopySafely) {
    struct Case {
        const char* label;
        std::function<void(Fixture&, TableFiles&)> change;
        const char* reason;
    };
    const Case cases[] = {
        {"server on another machine", [](Fixture&, TableFiles& t) { t.serverHostName = "elsewhere"; },
         "sunucu bu makinede değil (elsewhere)"},
        {"another data folder", [](Fixture& f, TableFiles& t) {
             fs::create_directories(f.temp / "other");
             t.serverDataDir = (f.temp / "other").string();
         }, "sunucunun veri klasörü ("},
        {"server folder missing here", [](Fixture&, TableFiles& t) { t.serverDataDir = "/nonexistent/zrk/data/"; },
         "sunucunun veri klasörü (/nonexistent/zrk/data/)"},
        {"name reaching out", [](Fixture&, TableFiles& t) { t.fileStem = "../../etc/passwd"; },
         "sunucunun bildirdiği dosya adı kullanılamaz"},
        {"dot-dot folder", [](Fixture&, TableFiles& t) { t.databaseFolder = ".."; },
         "sunucunun bildirdiği dosya adı kullanılamaz"},
        {"no files", [](Fixture&, TableFiles& t) { t.fileStem = "gone"; }, "tablonun dosyaları bulunamadı"},
    };
    for (const Case& c : cases) {
        Fixture f;
        TableFiles table = f.table();
        c.change(f, table);
        try {
            f.backup.copy(table);
            ADD_FAILURE() << c.label << ": copied";
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), StartsWith(c.reason)) << c.label;
        }
        EXPECT_FALSE(fs::exists(f.backupRoot / passTimestamp(f.passStart) / "shop" / "t.MYD")) << c.label;
    }
}

TEST(FolderBackup, NeverWritesIntoTheDataFolder) {
    Fixture f;
    FolderBackup inside{f.data / "Yedek", f.data, f.passStart};
    inside.localHostName = "here";
    try {
        inside.copy(f.table());
        ADD_FAILURE() << "copied into the data folder";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("yedek klasörü veri klasörünün içinde"));
    }
    EXPECT_FALSE(fs::exists(f.data / "Yedek"));
}

TEST(FolderBackup, ABackupFolderThatCannotBeMadeIsAReasonNotACrash) {
    Fixture f;
    writeBytes(f.temp / "plain-file", "x");  // not even root makes a folder inside a file
    FolderBackup blocked{f.temp / "plain-file" / "Yedek", f.data, f.passStart};
    blocked.localHostName = "here";
    EXPECT_THROW(blocked.copy(f.table()), std::runtime_error);
}

}  // namespace
}  // namespace zrk::test
