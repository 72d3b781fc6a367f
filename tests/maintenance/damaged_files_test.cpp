// The check-and-repair pass on tables whose files were damaged while the
// server was stopped, opened through "mysqld-5" with a backup folder: what was
// sent, how each table ended, the rows left, and the copy of the damaged files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>

#include "db/mariadb_connection.h"
#include "maintenance/passes.h"
#include "maintenance/table_backup.h"
#include "tests/maintenance/fakes.h"
#include "tests/support/data_folder.h"

namespace zrk::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;

// Random bytes over the index pages after the header, the same every run.
void scribbleOverIndexPages(const fs::path& indexFile) {
    std::string bytes = bytesOf(indexFile);
    ASSERT_GT(bytes.size(), 16384u + 600u) << indexFile;
    std::mt19937 random(1);
    for (std::size_t i = 16384; i < 16384 + 600; ++i) bytes[i] = static_cast<char>(random() & 0xff);
    writeBytes(indexFile, bytes);
}

// The MyISAM state byte at offset 26 of the index header: bit 2 is "crashed".
void setCrashedFlag(const fs::path& indexFile) {
    std::string bytes = bytesOf(indexFile);
    bytes[26] = static_cast<char>(bytes[26] | 2);
    writeBytes(indexFile, bytes);
}

// Random bytes over 200 bytes of rows in the middle of the data file.
void scribbleOverRows(const fs::path& dataFile) {
    std::string bytes = bytesOf(dataFile);
    ASSERT_GT(bytes.size(), 20000u + 200u) << dataFile;
    std::mt19937 random(2);
    for (std::size_t i = 20000; i < 20000 + 200; ++i) bytes[i] = static_cast<char>(random() & 0xff);
    writeBytes(dataFile, bytes);
}

std::vector<std::string> sent(const TableReport& table) {
    std::vector<std::string> out;
    for (const auto& statement : table.statements) out.push_back(statement.statement);
    return out;
}

const TableReport& reportOf(const PassReport& report, const std::string& name) {
    for (const TableReport& table : report.tables)
        if (table.name == name) return table;
    throw std::runtime_error("no report for " + name);
}

// A file of the table, or of one of its partitions.
bool ofTable(const std::string& file, const std::string& table) {
    return file.rfind(table + ".", 0) == 0 || file.rfind(table + "#P#", 0) == 0;
}

// The files of each table as they stand when the copy is asked for, that is
// just before the repair, kept to compare the copy with.
class WatchedBackup : public TableBackup {
public:
    WatchedBackup(TableBackup& inner, fs::path databaseFolder) : inner_(inner), folder_(std::move(databaseFolder)) {}
    std::string copy(const TableFiles& table) override {
        for (const auto& entry : fs::directory_iterator(folder_)) {
            const std::string name = entry.path().filename().string();
            if (ofTable(name, table.fileStem)) beforeRepair[name] = bytesOf(entry.path());
        }
        return inner_.copy(table);
    }
    std::map<std::string, std::string> beforeRepair;

private:
    TableBackup& inner_;
    fs::path folder_;
};

// A stopped data folder whose database "shop" holds one table per kind of damage.
class DamagedFiles : public ::testing::Test {
protected:
    static constexpr int kRows = 2000;

    void SetUp() override {
        {
            FolderServer server(folder_.path());
            server.exec("CREATE DATABASE shop");
            server.exec("USE shop");  // the sequence engine's tables are found in the current database
            for (const auto& [table, engine] : std::vector<std::pair<std::string, std::string>>{
                     {"index_gone", "MyISAM"}, {"data_cut", "MyISAM"}, {"myisam_pages", "MyISAM"},
                     {"aria_pages", "Aria"}, {"crashed_flag", "MyISAM"}, {"healthy", "MyISAM"},
                     {"counter_high", "MyISAM"}, {"aria_counter_high", "Aria"}, {"aria_data_cut", "Aria"},
                     {"frm_rows_gone", "MyISAM"}}) {
                server.exec("CREATE TABLE shop." + table + " (id INT PRIMARY KEY, v VARCHAR(40), KEY (v)) ENGINE=" + engine);
                server.exec("INSERT INTO shop." + table + " SELECT seq, CONCAT('row ', seq) FROM seq_1_to_" +
                            std::to_string(kRows));
            }
            // A partitioned table: its .par file and each partition's files, one partition damaged.
            server.exec("CREATE TABLE shop.parted (id INT PRIMARY KEY, v VARCHAR(40), KEY (v)) ENGINE=MyISAM "
                        "PARTITION BY HASH(id) PARTITIONS 2");
            server.exec("INSERT INTO shop.parted SELECT seq, CONCAT('row ', seq) FROM seq_1_to_" + std::to_string(kRows));
        }
        const fs::path shop = folder_.path() / "shop";
        fs::remove(shop / "index_gone.MYI");
        fs::resize_file(shop / "data_cut.MYD", fs::file_size(shop / "data_cut.MYD") / 2);
        scribbleOverIndexPages(shop / "myisam_pages.MYI");
        scribbleOverIndexPages(shop / "aria_pages.MAI");
        scribbleOverIndexPages(shop / "parted#P#p1.MYI");
        setCrashedFlag(shop / "crashed_flag.MYI");
        corruptRowCount(shop / "counter_high.MYI");
        corruptRowCount(shop / "aria_counter_high.MAI");
        fs::resize_file(shop / "aria_data_cut.MAD", fs::file_size(shop / "aria_data_cut.MAD") / 2);
        // The index lost and rows of the data file overwritten, as a crash in the middle of a write leaves them.
        fs::remove(shop / "frm_rows_gone.MYI");
        scribbleOverRows(shop / "frm_rows_gone.MYD");
        for (const auto& entry : fs::directory_iterator(shop)) damaged_[entry.path().filename().string()] = bytesOf(entry.path());
    }

    PassReport runCheckPass(TableBackup* backup, bool repairOnlyWithCopy = false) {
        db::MariaConnection connection;
        db::MariaQuery query(connection);
        RecordingOperator op;
        op.settings = folder_.settings("shop");
        PassOptions options;
        options.backup = backup;
        options.repairOnlyWithCopy = repairOnlyWithCopy;
        PassReport report = runPass(Operation::Check, connection, query, op, options);
        messages_ = op.messages();
        return report;
    }

    // The files of the copy: byte for byte the files just before the repair,
    // which are the damaged files but for the state that the server keeps in
    // the index header (the check marks the table crashed there; Aria also
    // notes its log position): bytes 24 up to the base information.
    void expectCopyOfTheDamagedFiles(const TableReport& table, const std::vector<std::string>& files) {
        ASSERT_FALSE(table.backup.empty()) << table.name << ": " << table.noBackup;
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(table.backup)) {
            const std::string name = entry.path().filename().string();
            if (!ofTable(name, table.name)) continue;
            found.push_back(name);
            const std::string copied = bytesOf(entry.path());
            EXPECT_TRUE(copied == watched_->beforeRepair.at(name)) << name << " differs from the file before the repair";
            const bool indexFile = fs::path(name).extension() == ".MYI" || fs::path(name).extension() == ".MAI";
            EXPECT_THAT(differencesBesideIndexState(copied, damaged_.at(name), indexFile), ::testing::IsEmpty())
                << name << " differs from the damaged file";
        }
        EXPECT_THAT(found, UnorderedElementsAreArray(files)) << table.name;
    }

    DataFolder folder_;
    TempFolder backupRoot_{"zrk-backup-"};
    std::map<std::string, std::string> damaged_;
    std::unique_ptr<WatchedBackup> watched_;
    std::vector<std::string> messages_;
};

TEST_F(DamagedFiles, EachDamageIsRepairedFromACopyOfTheDamagedFiles) {
    FolderBackup backup(backupRoot_.path(), folder_.path());
    watched_ = std::make_unique<WatchedBackup>(backup, folder_.path() / "shop");
    const PassReport report = runCheckPass(watched_.get());

    const TableReport& indexGone = reportOf(report, "index_gone");
    EXPECT_EQ(indexGone.outcome, Outcome::Repaired);
    EXPECT_THAT(sent(indexGone), ElementsAre("check table `index_gone`", "repair table `index_gone` USE_FRM",
                                             "check table `index_gone`"));
    expectCopyOfTheDamagedFiles(indexGone, {"index_gone.frm", "index_gone.MYD"});

    const TableReport& dataCut = reportOf(report, "data_cut");
    EXPECT_EQ(dataCut.outcome, Outcome::Repaired);
    EXPECT_THAT(sent(dataCut), ElementsAre("check table `data_cut`", "repair table `data_cut`", "check table `data_cut`"));
    EXPECT_EQ(dataCut.rowsBefore, static_cast<std::uint64_t>(kRows));
    ASSERT_TRUE(dataCut.rowsAfter.has_value());
    EXPECT_LT(*dataCut.rowsAfter, static_cast<std::uint64_t>(kRows));
    expectCopyOfTheDamagedFiles(dataCut, {"data_cut.frm", "data_cut.MYD", "data_cut.MYI"});

    for (const std::string name : {"myisam_pages", "aria_pages"}) {
        const TableReport& pages = reportOf(report, name);
        EXPECT_EQ(pages.outcome, Outcome::Repaired) << name;
        EXPECT_THAT(sent(pages), ElementsAre("check table `" + name + "`", "repair table `" + name + "`",
                                             "check table `" + name + "`"));
        EXPECT_EQ(pages.rowsLost(), 0u) << name;
    }
    expectCopyOfTheDamagedFiles(reportOf(report, "myisam_pages"), {"myisam_pages.frm", "myisam_pages.MYD", "myisam_pages.MYI"});
    expectCopyOfTheDamagedFiles(reportOf(report, "aria_pages"), {"aria_pages.frm", "aria_pages.MAD", "aria_pages.MAI"});

    const TableReport& parted = reportOf(report, "parted");
    EXPECT_EQ(parted.outcome, Outcome::Repaired);
    EXPECT_THAT(sent(parted), ElementsAre("check table `parted`", "repair table `parted`", "check table `parted`"));
    expectCopyOfTheDamagedFiles(parted, {"parted.frm", "parted.par", "parted#P#p0.MYD", "parted#P#p0.MYI",
                                         "parted#P#p1.MYD", "parted#P#p1.MYI"});

    // The check itself clears a crashed flag over sound data: nothing to repair, nothing copied.
    const TableReport& crashed = reportOf(report, "crashed_flag");
    EXPECT_EQ(crashed.outcome, Outcome::Ok);
    EXPECT_THAT(sent(crashed), ElementsAre("check table `crashed_flag`"));
    EXPECT_TRUE(crashed.backup.empty());

    EXPECT_TRUE(report.lostRows());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_THAT(messages_[0], HasSubstr("Kontrol tamamlandı.\nSatır kaybeden tablolar:\n"));
    EXPECT_THAT(messages_[0], HasSubstr("\ndata_cut: " + std::to_string(dataCut.rowsLost()) + " satır kayboldu (2000 -> " +
                                        std::to_string(*dataCut.rowsAfter) +
                                        "); özgün dosyaların kopyası: " + dataCut.backup));
    EXPECT_EQ(fs::path(dataCut.backup).parent_path().parent_path(), backupRoot_.path());

    FolderServer server(folder_.path());
    for (const std::string name : {"index_gone", "myisam_pages", "aria_pages", "crashed_flag", "healthy", "parted",
                                   "counter_high", "aria_counter_high"}) {
        EXPECT_EQ(server.rows("SELECT COUNT(*) FROM shop." + name).at(0).at(0), std::to_string(kRows)) << name;
        EXPECT_EQ(server.rows("CHECK TABLE shop." + name).back().at(3), "OK") << name;
    }
    EXPECT_EQ(server.rows("SELECT COUNT(*) FROM shop.data_cut").at(0).at(0), std::to_string(*dataCut.rowsAfter));
}

// The evidence in the copy and in the repair's own messages tells a row
// counter that was one too high from rows really dropped.
TEST_F(DamagedFiles, ACorrectedCounterIsNoLossACutDataFileIsAndAUseFrmRepairThatSkippedRowsIsUnknown) {
    FolderBackup backup(backupRoot_.path(), folder_.path());
    const PassReport report = runCheckPass(&backup);

    struct Expected {
        const char* table;
        RowLoss loss;
        std::optional<std::uint64_t> before;
    };
    for (const Expected& e : std::vector<Expected>{{"counter_high", RowLoss::CounterCorrected, kRows + 1},
                                                   {"aria_counter_high", RowLoss::CounterCorrected, kRows + 1},
                                                   {"data_cut", RowLoss::Lost, kRows},
                                                   {"aria_data_cut", RowLoss::Lost, kRows},
                                                   {"frm_rows_gone", RowLoss::Unknown, std::nullopt},
                                                   {"index_gone", RowLoss::IndexRebuilt, std::nullopt},
                                                   {"myisam_pages", RowLoss::None, std::nullopt},
                                                   {"aria_pages", RowLoss::None, std::nullopt}}) {
        const TableReport& table = reportOf(report, e.table);
        EXPECT_EQ(table.outcome, Outcome::Repaired) << e.table << ": " << table.problem;
        EXPECT_EQ(rowLossName(table.rowLoss), std::string(rowLossName(e.loss))) << e.table << ": " << table.rowLossEvidence;
        EXPECT_EQ(table.rowsBefore, e.before) << e.table;
    }

    const TableReport& counter = reportOf(report, "counter_high");
    EXPECT_EQ(counter.rowsAfter, static_cast<std::uint64_t>(kRows));
    EXPECT_EQ(counter.rowsLost(), 0u);
    EXPECT_EQ(rowLossText(counter), "satır sayacı düzeltildi (2001 -> 2000), veri kaybı yok");
    EXPECT_THAT(counter.rowLossEvidence, HasSubstr("kopyadaki dizin başlığı 2001 satır"));

    const TableReport& cut = reportOf(report, "aria_data_cut");
    ASSERT_TRUE(cut.rowsAfter.has_value());
    EXPECT_EQ(cut.rowsLost(), kRows - *cut.rowsAfter);
    EXPECT_EQ(rowLossText(cut), std::to_string(cut.rowsLost()) + " satır kayboldu");

    // USE_FRM counts from an empty index ("from 0 to ..."): the rows before are
    // unknown, and what the repair skipped is the evidence.
    const TableReport& frm = reportOf(report, "frm_rows_gone");
    EXPECT_THAT(sent(frm), ElementsAre("check table `frm_rows_gone`", "repair table `frm_rows_gone` USE_FRM",
                                       "check table `frm_rows_gone`"));
    ASSERT_TRUE(frm.rowsAfter.has_value());
    EXPECT_LT(*frm.rowsAfter, static_cast<std::uint64_t>(kRows));
    EXPECT_THAT(rowLossText(frm), HasSubstr("satır kaybı bilinmiyor: "));
    EXPECT_THAT(frm.rowLossEvidence, HasSubstr("Skipped"));

    // Never "Kontrol Başarılı." while rows may be gone; a corrected counter is not listed as loss.
    EXPECT_TRUE(report.lostRows());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_THAT(messages_[0], ::testing::StartsWith("Kontrol tamamlandı.\nSatır kaybeden tablolar:\n"));
    EXPECT_THAT(messages_[0], HasSubstr("\nfrm_rows_gone: satır kaybı bilinmiyor: "));
    EXPECT_THAT(messages_[0], ::testing::Not(HasSubstr("counter_high")));
}

TEST_F(DamagedFiles, WithoutACopyNothingGoesBeyondAPlainRepairAndARequiredCopyStopsIt) {
    // A backup folder inside a plain file cannot be made, not even by root.
    std::ofstream(backupRoot_.path() / "file") << "x";
    FolderBackup blocked(backupRoot_.path() / "file" / "Yedek", folder_.path());

    const PassReport required = runCheckPass(&blocked, true);
    for (const TableReport& table : required.tables) {
        if (table.name == "crashed_flag" || table.name == "healthy") continue;
        EXPECT_EQ(table.outcome, Outcome::Problem) << table.name;
        EXPECT_THAT(table.problem, HasSubstr("yedek alınamadı, onarılmadı: ")) << table.name;
        EXPECT_THAT(sent(table), ElementsAre("check table `" + table.name + "`")) << table.name;
    }

    const PassReport plain = runCheckPass(&blocked, false);
    const TableReport& indexGone = reportOf(plain, "index_gone");
    EXPECT_EQ(indexGone.outcome, Outcome::Problem) << "no USE_FRM without a copy";
    EXPECT_THAT(sent(indexGone), ElementsAre("check table `index_gone`", "repair table `index_gone`",
                                             "check table `index_gone`"));
    const TableReport& pages = reportOf(plain, "myisam_pages");
    EXPECT_EQ(pages.outcome, Outcome::Repaired);
    EXPECT_TRUE(pages.repairedWithoutCopy());
    EXPECT_THAT(messages_.at(0), HasSubstr("Kopyası alınmadan onarılan tablolar: "));
}

}  // namespace
}  // namespace zrk::test
