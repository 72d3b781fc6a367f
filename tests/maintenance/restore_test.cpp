// A copy taken before a repair, put back on the running server: the table's
// files as they were copied, the files they replaced kept, and a copy that
// changed since refused.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "db/mariadb_connection.h"
#include "files/folder.h"
#include "maintenance/copy_manifest.h"
#include "maintenance/copy_restore.h"
#include "maintenance/passes.h"
#include "maintenance/table_backup.h"
#include "tests/maintenance/fakes.h"
#include "tests/support/data_folder.h"
#include "tests/support/test_server.h"

namespace zrk::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs restore and returns the message of any std::exception it throws, or an empty string when it
// returns normally, so a test can match a refusal's text with StartsWith; anything not derived
// from std::exception passes through.
std::string restoreFailure(const std::function<void()>& restore) {
    try {
        restore();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// Each test starts from table "t" whose row counter was corrupted and then repaired by a check
// pass that had a folder backup, so the pass left a copy of t's files as the check found them.
class Restore : public ::testing::Test {
protected:
    void SetUp() override {
        ZRK_REQUIRE_SERVER();
        db_ = std::make_unique<ScratchDatabase>("restore");
        // "t" gets 40 rows; "other" with 5 rows stands beside it so a test can show that restoring
        // t leaves it alone.
        db_->createTable("t", "MyISAM", 40);
        db_->createTable("other", "MyISAM", 5);
        db_->corruptRowCount("t", "MyISAM");
        tableFolder_ = testServer()->dataDir / db_->name();
        // Snapshot of t's three files after the corruption, taken before runPass because the
        // repair rewrites them.
        damaged_ = {{"t.frm", bytesOf(tableFolder_ / "t.frm")}, {"t.MYD", bytesOf(tableFolder_ / "t.MYD")},
                    {"t.MYI", bytesOf(tableFolder_ / "t.MYI")}};

        // options.backup holds only a pointer to this local, so backup has to outlive runPass.
        FolderBackup backup(backupRoot_.path(), testServer()->dataDir);
        db::MariaConnection connection;
        db::MariaQuery query(connection);
        RecordingOperator op;
        op.settings = testServer()->settings(db_->name());
        PassOptions options;
        options.backup = &backup;
        const PassReport report = runPass(Operation::Check, connection, query, op, options);
        const auto found = std::find_if(report.tables.begin(), report.tables.end(),
                                        [](const TableReport& table) { return table.name == "t"; });
        ASSERT_NE(found, report.tables.end());
        const TableReport& t = *found;
        // Every test below depends on t having been repaired; if it was not, setup stops here and
        // prints the reason the pass gave.
        ASSERT_EQ(t.outcome, Outcome::Repaired) << t.problem;
        copy_ = t.backup;
        // Only the data and index files are kept, and kept-aside files are compared only when
        // their name is one of these two.
        repaired_ = {{"t.MYD", bytesOf(tableFolder_ / "t.MYD")}, {"t.MYI", bytesOf(tableFolder_ / "t.MYI")}};
    }

    // checkedCopy validates the copy folder and picks the named table, which must be the only
    // match; at(0) stops the test instead of indexing an empty vector, and a fresh connection
    // configured for the scratch database does the restore.
    RestoredTable restore(const std::optional<std::string>& table = "t") {
        const std::vector<CopiedTable> tables = checkedCopy(copy_, table);
        EXPECT_EQ(tables.size(), 1u);
        db::MariaConnection connection;
        db::MariaQuery query(connection);
        configureAndConnect(connection, testServer()->settings(db_->name()));
        return restoreTable(query, connection, copy_, tables.at(0), std::chrono::system_clock::now());
    }

    std::unique_ptr<ScratchDatabase> db_;
    TempFolder backupRoot_{"zrk-backup-"};
    fs::path tableFolder_;
    fs::path copy_;
    std::map<std::string, std::string> damaged_;
    std::map<std::string, std::string> repaired_;
};

TEST_F(Restore, TheCopyNotesWhatItHoldsAndWhatTheRepairDid) {
    const files::FileDescriptor folder = files::openFolder(copy_);
    const std::vector<CopiedTable> noted = readManifest(folder.get());
    ASSERT_EQ(noted.size(), 1u);
    EXPECT_EQ(noted[0].table, "t");
    EXPECT_EQ(noted[0].database, db_->name());
    EXPECT_EQ(noted[0].engine, "MyISAM");
    // Only the length is compared, because the value depends on when the test runs; the sample is
    // a timestamp with a numeric zone offset.
    EXPECT_EQ(noted[0].time.size(), std::string("2026-12-13T14:30:05+0300").size()) << noted[0].time;
    // SetUp made 40 rows and left the counter at 41, so the repair's verdict must record 41 -> 40.
    EXPECT_THAT(noted[0].verdict, StartsWith("onarıldı; satır sayacı düzeltildi (41 -> 40)"));
    ASSERT_EQ(noted[0].files.size(), 3u);
    for (const CopiedFile& file : noted[0].files) {
        // Each recorded size must match the copied file on disk, and each sha256 must be 64 hex
        // characters.
        EXPECT_EQ(file.size, fs::file_size(copy_ / file.name)) << file.name;
        EXPECT_EQ(file.sha256.size(), 64u) << file.name;
    }
    EXPECT_EQ(copy_.filename(), db_->name()) << "the folder carries the database's name";
}

TEST_F(Restore, PutsTheCopiedBytesBackAndKeepsTheReplacedFiles) {
    const std::map<std::string, std::string> copied{{"t.frm", bytesOf(copy_ / "t.frm")},
                                                    {"t.MYD", bytesOf(copy_ / "t.MYD")},
                                                    {"t.MYI", bytesOf(copy_ / "t.MYI")}};
    const RestoredTable done = restore();

    EXPECT_EQ(done.table, "t");
    ASSERT_EQ(done.restored.size(), 3u);
    // The data file and the definition exactly as copied; the index too, but
    // for the state the server keeps in its header when it opens the table.
    EXPECT_TRUE(bytesOf(tableFolder_ / "t.MYD") == copied.at("t.MYD"));
    EXPECT_TRUE(bytesOf(tableFolder_ / "t.frm") == copied.at("t.frm"));
    EXPECT_THAT(differencesBesideIndexState(bytesOf(tableFolder_ / "t.MYI"), copied.at("t.MYI"), true),
                ::testing::IsEmpty());
    // The repaired files, kept beside the table.
    ASSERT_EQ(done.keptAside.size(), 3u);
    for (const std::string& aside : done.keptAside) {
        const std::string name = fs::path(aside).filename().string();
        EXPECT_THAT(name, ::testing::EndsWith(".ONCEKI"));
        EXPECT_EQ(fs::path(aside).parent_path(), fs::canonical(tableFolder_));
        const std::string original = name.substr(0, name.find('-'));
        if (repaired_.count(original) > 0) {
            EXPECT_TRUE(bytesOf(aside) == repaired_.at(original)) << name;
        }
    }
    // The copy holds the table as the check found it: damaged again, and said so.
    EXPECT_THAT(done.note, HasSubstr("hasarlı"));
    // Putting the copy back restores the corrupted counter, so a check fails again.
    EXPECT_FALSE(db_->checkIsOk("t"));
    EXPECT_EQ(db_->rows("SELECT COUNT(*) FROM other").at(0).at(0), "5") << "the other table is untouched";
}

TEST_F(Restore, ACopyThatChangedSinceIsRefusedAndTheTableLeftAsItIs) {
    {
        // One byte changed at offset 10 of the copied data file, with the stream closed at the end
        // of the block so the write is on disk, makes its checksum differ from the one the
        // manifest recorded.
        std::fstream data(copy_ / "t.MYD", std::ios::in | std::ios::out | std::ios::binary);
        data.seekp(10);
        data.put('X');
    }
    EXPECT_THAT(restoreFailure([&] { restore(); }),
                StartsWith("kopya alındığından beri değişmiş, geri konmadı: t.MYD (sağlama toplamı"));
    // After the refusal the live data file still holds the repaired bytes and the table checks
    // clean, so nothing was replaced.
    EXPECT_TRUE(bytesOf(tableFolder_ / "t.MYD") == repaired_.at("t.MYD"));
    EXPECT_TRUE(db_->checkIsOk("t"));

    // checkedCopy also refuses, with no restore attempted, a table the manifest does not list and
    // a folder with no manifest; copy_'s parent is the pass's dated folder.
    EXPECT_THAT(restoreFailure([&] { checkedCopy(copy_, std::string("yok")); }),
                StartsWith("kopyada \"yok\" tablosu yok; kopyadakiler: t"));
    EXPECT_THAT(restoreFailure([&] { checkedCopy(copy_.parent_path(), std::nullopt); }),
                StartsWith("klasörde kopyanın notu (kopya.json) yok: "));
}

}  // namespace
}  // namespace zrk::test
