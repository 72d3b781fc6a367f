// Optimize, analyze and the check-and-repair pass on tables whose files were
// damaged while the server was stopped and left open, as a server killed in
// the middle of its work leaves them; opened through "mysqld-5", whose
// server recovers such a table itself as a statement opens it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "db/mariadb_connection.h"
#include "maintenance/copy_restore.h"
#include "maintenance/passes.h"
#include "maintenance/server_recovery.h"
#include "maintenance/table_backup.h"
#include "tests/maintenance/fakes.h"
#include "tests/support/data_folder.h"

namespace zrk::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The index header's open count (bytes 24-25 in MyISAM and Aria): a table
// the server never closed, which it checks and recovers when it opens it.
void leaveOpen(const fs::path& indexFile) {
    std::string bytes = bytesOf(indexFile);
    bytes[25] = 1;
    writeBytes(indexFile, bytes);
}

// The 8-byte big-endian row counter of a MyISAM (offset 28) or Aria (49) index, moved by `delta`.
void moveRowCounter(const fs::path& indexFile, std::int64_t delta) {
    std::string bytes = bytesOf(indexFile);
    const std::size_t at = indexFile.extension() == ".MAI" ? 49 : 28;
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < 8; ++i) count = (count << 8) | static_cast<unsigned char>(bytes[at + i]);
    count += static_cast<std::uint64_t>(delta);
    for (std::size_t i = 8; i-- > 0; count >>= 8) bytes[at + i] = static_cast<char>(count & 0xff);
    writeBytes(indexFile, bytes);
}

const TableReport& reportOf(const PassReport& report, const std::string& name) {
    for (const TableReport& table : report.tables)
        if (table.name == name) return table;
    throw std::runtime_error("no report for " + name);
}

class DamagedTablesOpened : public ::testing::Test {
protected:
    static constexpr int kRows = 3000;

    void SetUp() override {
        {
            FolderServer server(folder_.path());
            server.exec("CREATE DATABASE shop");
            server.exec("USE shop");
            for (const auto& [table, engine] : std::vector<std::pair<std::string, std::string>>{
                     {"myisam_counter", "MyISAM"}, {"aria_counter", "Aria"}, {"myisam_cut", "MyISAM"},
                     {"aria_cut", "Aria"}, {"index_gone", "MyISAM"}, {"healthy", "MyISAM"},
                     {"counter_low", "MyISAM"}}) {
                server.exec("CREATE TABLE shop." + table + " (id INT PRIMARY KEY, v VARCHAR(40), KEY (v)) ENGINE=" + engine);
                server.exec("INSERT INTO shop." + table + " SELECT seq, CONCAT('row ', seq) FROM seq_1_to_" +
                            std::to_string(kRows));
            }
            server.exec("CREATE VIEW shop.a_view AS SELECT id FROM shop.healthy");
        }
        const fs::path shop = folder_.path() / "shop";
        moveRowCounter(shop / "myisam_counter.MYI", 23);
        moveRowCounter(shop / "aria_counter.MAI", 23);
        fs::resize_file(shop / "myisam_cut.MYD", fs::file_size(shop / "myisam_cut.MYD") - 16384);
        fs::resize_file(shop / "aria_cut.MAD", fs::file_size(shop / "aria_cut.MAD") - 16384);
        for (const char* file : {"myisam_counter.MYI", "aria_counter.MAI", "myisam_cut.MYI", "aria_cut.MAI"})
            leaveOpen(shop / file);
        fs::remove(shop / "index_gone.MYI");
        // The rows of an insert the server was killed in: written, never counted.
        moveRowCounter(shop / "counter_low.MYI", -1000);
    }

    PassReport run(Operation operation, TableBackup* backup = nullptr) {
        db::MariaConnection connection;
        db::MariaQuery query(connection);
        RecordingOperator op;
        op.settings = folder_.settings("shop");
        PassOptions options;
        options.backup = backup;
        PassReport report = runPass(operation, connection, query, op, options);
        messages_ = op.messages();
        return report;
    }

    DataFolder folder_;
    TempFolder backupRoot_{"zrk-backup-"};
    std::vector<std::string> messages_;
};

TEST_F(DamagedTablesOpened, OptimizeAndAnalyzeNeverCallADamagedTableRepaired) {
    const PassReport optimized = run(Operation::Optimize);
    EXPECT_EQ(optimized.count(Outcome::Repaired), 0u);

    // The server gave up on these: the statement failed, whatever "Found ..." it said.
    for (const std::string name : {"aria_counter", "aria_cut", "index_gone"}) {
        const TableReport& table = reportOf(optimized, name);
        EXPECT_EQ(table.outcome, Outcome::Damaged) << name << ": " << table.problem;
        EXPECT_EQ(table.problem, kRepairFirst) << name;
    }
    // The server's own recovery got these open, without our copy: never "ok", and
    // "repaired by the server" only where the copy of the data file it names is there.
    const TableReport& counter = reportOf(optimized, "myisam_counter");
    EXPECT_EQ(counter.outcome, Outcome::Problem);
    EXPECT_THAT(counter.problem, HasSubstr("onarıldığı doğrulanamadı; satır sayısı 3023 -> 3000"));
    const TableReport& cut = reportOf(optimized, "myisam_cut");
    EXPECT_EQ(cut.outcome, Outcome::Problem) << cut.problem;
    EXPECT_THAT(cut.problem, StartsWith("sunucu tabloyu açarken hasarlı buldu ve kopya almadan kendisi onardı"));
    // Its copy of the data file is named only once it is found in the data folder.
    const std::string prefix = "özgün veri dosyası sunucunun yedeğinde: ";
    const std::size_t at = cut.problem.find(prefix);
    ASSERT_NE(at, std::string::npos) << cut.problem;
    const std::string serverCopy = cut.problem.substr(at + prefix.size(), cut.problem.find(';', at) - at - prefix.size());
    EXPECT_TRUE(fs::is_regular_file(serverCopy)) << serverCopy;
    EXPECT_EQ(fs::path(serverCopy).parent_path(), fs::canonical(folder_.path() / "shop"));

    EXPECT_EQ(reportOf(optimized, "healthy").outcome, Outcome::Ok);
    EXPECT_EQ(reportOf(optimized, "a_view").outcome, Outcome::Ok);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_THAT(messages_[0], ::testing::StartsWith("Defrag tamamlandı; sorunlu tablolar:\n"));
    EXPECT_THAT(messages_[0], HasSubstr("\naria_counter: hasarlı; önce \"Düzelt\" ile onarın"));

    // What the server left crashed stays so for ANALYZE: the same verdict, no English alone.
    const PassReport analyzed = run(Operation::Analyze);
    for (const std::string name : {"aria_counter", "aria_cut", "index_gone"})
        EXPECT_EQ(reportOf(analyzed, name).outcome, Outcome::Damaged) << name << ": " << reportOf(analyzed, name).problem;
    EXPECT_THAT(messages_.at(0), Not(HasSubstr("Başarılı")));
}

// The check-and-repair pass on the same folder: rows that a counter never took
// in are no loss, and an index rebuilt from the definition kept every row.
TEST_F(DamagedTablesOpened, RowsThatAppearedAndARebuiltIndexAreToldAsTheyAre) {
    FolderBackup backup(backupRoot_.path(), folder_.path());
    const PassReport report = run(Operation::Check, &backup);

    const TableReport& low = reportOf(report, "counter_low");
    EXPECT_EQ(low.outcome, Outcome::Repaired) << low.problem;
    EXPECT_EQ(rowLossName(low.rowLoss), std::string("rows_appeared")) << low.rowLossEvidence;
    EXPECT_EQ(rowLossText(low), "satır sayısı 2000'den 3000'e çıktı: yarıda kalan bir kaydın satırları tabloya girdi");

    const TableReport& rebuilt = reportOf(report, "index_gone");
    EXPECT_EQ(rebuilt.outcome, Outcome::Repaired) << rebuilt.problem;
    EXPECT_EQ(rowLossText(rebuilt), "dizin yeniden kuruldu, veri kaybı yok") << rebuilt.rowLossEvidence;

    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_THAT(messages_[0], Not(HasSubstr("counter_low: satır kaybı")));
    EXPECT_THAT(messages_[0], Not(HasSubstr("index_gone: satır kaybı")));
}

// On a stopped data folder the private server of "mysqld-5" is the server the
// copy goes back through: the files as copied, owned as the folder is.
TEST_F(DamagedTablesOpened, ACopyGoesBackThroughThePrivateServerOfAStoppedFolder) {
    FolderBackup backup(backupRoot_.path(), folder_.path());
    const PassReport report = run(Operation::Check, &backup);
    const TableReport& rebuilt = reportOf(report, "index_gone");
    ASSERT_EQ(rebuilt.outcome, Outcome::Repaired) << rebuilt.problem;
    const fs::path copy = rebuilt.backup;

    const std::vector<CopiedTable> tables = checkedCopy(copy, std::string("index_gone"));
    ASSERT_EQ(tables.size(), 1u);
    RestoredTable done;
    {
        db::MariaConnection connection;
        db::MariaQuery query(connection);
        configureAndConnect(connection, folder_.settings("shop"));
        done = restoreTable(query, connection, copy, tables[0], std::chrono::system_clock::now());
    }
    const fs::path shop = folder_.path() / "shop";
    EXPECT_EQ(done.restored.size(), 2u) << "the copy had no index file";
    EXPECT_TRUE(bytesOf(shop / "index_gone.MYD") == bytesOf(copy / "index_gone.MYD"));
    EXPECT_FALSE(fs::exists(shop / "index_gone.MYI")) << "the rebuilt index is set aside, as the copy had none";
    EXPECT_EQ(done.keptAside.size(), 3u);
    struct stat folderStatus {};
    struct stat fileStatus {};
    ASSERT_EQ(::stat(shop.c_str(), &folderStatus), 0);
    ASSERT_EQ(::stat((shop / "index_gone.MYD").c_str(), &fileStatus), 0);
    EXPECT_EQ(fileStatus.st_uid, folderStatus.st_uid);
    EXPECT_THAT(done.note, HasSubstr("index_gone.MYI"));
}

}  // namespace
}  // namespace zrk::test
