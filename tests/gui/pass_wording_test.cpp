// What the window writes about a pass: the progress bar's line, the closing
// message after the pass's own text, its details and the log's entry.

#include <gtest/gtest.h>

#include "dialog/pass_details.h"
#include "dialog/progress_text.h"

namespace zrk::test {
namespace {

using namespace std::chrono_literals;

// One progress-line case: the table in hand as position, count, name, elapsed time and a flag that
// adds the lock-wait words, whether a stop was asked, and the expected line.
struct ProgressCase {
    gui::TableInHand table;
    bool stopping;
    std::string text;
};

class ProgressLine : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressLine, SaysWhatThePassIsDoing) { EXPECT_EQ(gui::progressText(GetParam().table, GetParam().stopping), GetParam().text); }

// Worked cases: at 2 s no time shows and at 3 s it shows as (00:03). 3725 s is 1 h 2 min 5 s, so
// hours appear as (1:02:05). A name with percent signs passes unchanged. The flag adds the
// lock-wait words, with 65 s as (01:05). A stop puts its prefix first; with no name and no time
// only the counts follow it. Position and count zero give an empty line.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressLine,
    ::testing::Values(ProgressCase{{2, 3, "siparisler", 2s, false}, false, "2 / 3  siparisler"},
                      ProgressCase{{2, 3, "siparisler", 3s, false}, false, "2 / 3  siparisler (00:03)"},
                      ProgressCase{{2, 3, "%v_100%", 3725s, false}, false, "2 / 3  %v_100% (1:02:05)"},
                      ProgressCase{{2, 3, "siparisler", 65s, true}, false,
                                   "2 / 3  siparisler: başka bir oturumun kilidi bekleniyor (01:05)"},
                      ProgressCase{{2, 3, "siparisler", 8s, false}, true, "durduruluyor; şu an: 2 / 3  siparisler (00:08)"},
                      ProgressCase{{2, 3, "", 0s, false}, true, "durduruluyor; 2 / 3"},
                      ProgressCase{{0, 0, "", 0s, false}, false, ""}));

// A table the pass repaired after its CHECK answered with one error row, with the given folder set
// as its copy.
TableReport repairedTable(const std::string& name, const std::string& backup) {
    TableReport table{name, {{"check", "check table `" + name + "`", {{"error", "Size of datafile is: 84"}}, ""}},
                      Outcome::Repaired, ""};
    table.backup = backup;
    return table;
}

TEST(ClosingMessage, NamesTheRepairedTablesAndTheCopyAfterThePassesOwnText) {
    PassReport report{Operation::Check, "dukkan", {}};
    // One table passed and two were repaired into the same copy folder; only the two repaired ones
    // are named.
    report.add({"a", {}, Outcome::Ok, ""});
    report.add(repairedTable("b", "/yedek/2026-12-13_10-00-00/dukkan"));
    report.add(repairedTable("c", "/yedek/2026-12-13_10-00-00/dukkan"));
    gui::PassNotes notes;
    // 1536 bytes is 1536 / 1024 = 1.5 KB, written with a decimal comma; the one removed old copy
    // gives the count 1 in the last line.
    notes.copies = {{"/yedek/2026-12-13_10-00-00/dukkan", 1536}};
    notes.removedCopies = {"/yedek/2026-10-01_03-30-00"};
    EXPECT_EQ(gui::closingMessage(report, notes),
              "Kontrol Başarılı.\nOnarılan tablolar: b, c\n"
              "Özgün dosyaların kopyası: /yedek/2026-12-13_10-00-00/dukkan (1,5 KB)\n"
              "Kopyayı geri koymak için: zrktamir-cli restore /yedek/2026-12-13_10-00-00/dukkan --table TABLO\n"  // b and c
              "Saklama süresi geçen 1 eski kopya silindi.");
    const std::string details = gui::passDetails(report);
    // In the details each table has its verdict, its statements two spaces in, the server's rows
    // as type | text four spaces in, and then its copy folder.
    EXPECT_NE(details.find("b: onarıldı\n  check table `b`\n    error | Size of datafile is: 84\n"
                           "  yedek: /yedek/2026-12-13_10-00-00/dukkan\n"),
              std::string::npos)
        << details;
}

TEST(ClosingMessage, ATableHeldByAnotherSessionIsExplainedTheServersWordsStayInTheDetails) {
    PassReport report{Operation::Check, "dukkan", {}};
    report.add({"b",
                {{"check", "check table `b`",
                  {{"Error", "Lock wait timeout exceeded; try restarting transaction"}, {"status", "Operation failed"}},
                  ""}},
                Outcome::Problem,
                "Lock wait timeout exceeded; try restarting transaction"});
    gui::PassNotes notes;
    // The wait recorded for b replaces the server's timeout text in the closing message with an
    // explanation that carries the 60 s waited; the server's own row stays in the details.
    notes.lockWaitSeconds["b"] = 60;
    EXPECT_EQ(gui::closingMessage(report, notes),
              "Kontrol tamamlandı; sorunlu tablolar:\nb: tablo başka bir oturum tarafından kilitli; 60 saniye beklendi; "
              "tabloyu kullanan öbür programı kapatıp yeniden deneyin");
    EXPECT_NE(gui::passDetails(report).find("Error | Lock wait timeout exceeded"), std::string::npos);
}

TEST(ClosingMessage, ATableLeftUnrepairedNamesWhyThereWasNoCopy) {
    PassReport report{Operation::Check, "dukkan", {}};
    TableReport table{"b", {}, Outcome::Problem, "Can't find file: './dukkan/b.MYI' (errno: 2 \"No such file or directory\")"};
    // The reason no copy was taken follows the table's problem in parentheses.
    table.noBackup = "yedek klasörü veri klasörünün içinde: /var/lib/mysql/Yedek";
    report.add(table);
    EXPECT_EQ(gui::closingMessage(report, {}),
              "Kontrol tamamlandı; sorunlu tablolar:\nb: Can't find file: './dukkan/b.MYI' (errno: 2 \"No such file or "
              "directory\") (kopya alınamadı: yedek klasörü veri klasörünün içinde: /var/lib/mysql/Yedek)");
}

TEST(ClosingMessage, ACheckCutByTheStopShowsNoDamage) {
    PassReport report{Operation::Check, "dukkan", {}};
    report.interrupted = true;
    report.tablesListed = 3;
    report.add({"b",
                {{"check", "check table `b`", {{"Error", "Query execution was interrupted"}, {"error", "Corrupt"}}, ""}},
                Outcome::NotChecked,
                "kontrol durdurma isteğiyle yarıda kesildi"});
    // A table cut short by the stop is reported only as not checked, with the reason; the rows its
    // CHECK returned, Corrupt among them, are left out.
    EXPECT_EQ(gui::passDetails(report), "b: kontrol edilmedi (kontrol durdurma isteğiyle yarıda kesildi)\n");
    const std::string entry = gui::passLogEntry(report, "");
    // The same count as the closing message: a table cut short is not done.
    EXPECT_EQ(report.completionMessage(), "İşlem durduruldu.\n0 / 3 tablo işlendi.");
    // The log entry is a header with the operation, the database, the tables done out of those
    // listed and the completion text, then each reported table four spaces in.
    EXPECT_EQ(entry, "Kontrol, veritabanı \"dukkan\": 0 / 3 tablo; İşlem durduruldu.\n"
                     "    b: kontrol edilmedi (kontrol durdurma isteğiyle yarıda kesildi)\n");
}

TEST(ClosingMessage, AnAnalyzeCutByTheStopSaysTheTableWasNotAnalyzed) {
    PassReport report{Operation::Analyze, "dukkan", {}};
    report.interrupted = true;
    report.tablesListed = 2;
    report.add({"a", {{"analyze", "ANALYZE table `a`", {{"status", "OK"}}, ""}}, Outcome::Ok, ""});
    report.add({"b", {{"analyze", "ANALYZE table `b`", {{"Error", "Query execution was interrupted"}}, ""}},
                Outcome::NotChecked, "işlem durdurma isteğiyle yarıda kesildi"});
    // For an analyze the verdict says not analyzed. The finished table counts, giving 1 of 2. It
    // is named after a blank line among tables with nothing reported, but it does not appear in
    // the log entry.
    EXPECT_EQ(gui::passDetails(report), "b: analiz edilmedi (işlem durdurma isteğiyle yarıda kesildi)\n\n"
                                        "Sunucunun sorun bildirmediği tablolar: a\n");
    EXPECT_EQ(gui::passLogEntry(report, ""), "Analiz, veritabanı \"dukkan\": 1 / 2 tablo; İşlem durduruldu.\n"
                                             "    b: analiz edilmedi (işlem durdurma isteğiyle yarıda kesildi)\n");
}

// An optimize that met a damaged table reassures no one: the box is a warning
// and says to repair first; every table is named in the details.
TEST(ClosingMessage, ADamagedTableAfterOptimizeIsAWarningThatSaysRepairFirst) {
    PassReport report{Operation::Optimize, "dukkan", {}};
    report.add({"a", {{"optimize", "OPTIMIZE table `a`", {{"status", "OK"}}, ""}}, Outcome::Ok, ""});
    report.add({"b",
                {{"optimize", "OPTIMIZE table `b`",
                  {{"Error", "Got error '145 \"Table was marked as crashed and should be repaired\"' for './dukkan/b'"},
                   {"Error", "Rows lost (Found 2500 of 2523); Aborting because safe repair was requested"},
                   {"error", "Corrupt"}},
                  ""}},
                Outcome::Damaged, "hasarlı; önce \"Düzelt\" ile onarın"});
    // A damaged table makes the box a warning; rfind at position 0 checks that the damaged table
    // leads the details.
    EXPECT_TRUE(gui::needsWarning(report));
    EXPECT_EQ(gui::closingMessage(report, {}),
              "Defrag tamamlandı; sorunlu tablolar:\nb: hasarlı; önce \"Düzelt\" ile onarın");
    const std::string details = gui::passDetails(report);
    EXPECT_EQ(details.rfind("b: hasarlı; önce \"Düzelt\" ile onarın\n  OPTIMIZE table `b`\n    Error | Got error '145", 0), 0u)
        << details;
    EXPECT_NE(details.find("\nSunucunun sorun bildirmediği tablolar: a\n"), std::string::npos) << details;

    PassReport healthy{Operation::Optimize, "dukkan", {}};
    healthy.add({"a", {}, Outcome::Ok, ""});
    // A pass where every table passed needs no warning and has no details at all.
    EXPECT_FALSE(gui::needsWarning(healthy));
    EXPECT_EQ(gui::passDetails(healthy), "") << "nothing to look at";
}

// After rows were lost the advice promises nothing the copy cannot give.
TEST(ClosingMessage, AfterALossTheCopyIsTheTableAsTheDamageLeftItAndOnlyAnEarlierBackupHasTheRows) {
    PassReport report{Operation::Check, "dukkan", {}};
    TableReport lost = repairedTable("b", "/yedek/2026-12-13_10-00-00/dukkan");
    lost.rowLoss = RowLoss::Lost;
    lost.rowsBefore = 3000;
    // 3000 rows before and 2681 after makes 3000 - 2681 = 319 lost, which the message states with
    // both counts.
    lost.rowsAfter = 2681;
    report.add(lost);
    TableReport rebuilt = repairedTable("c", "/yedek/2026-12-13_10-00-00/dukkan");
    rebuilt.rowLoss = RowLoss::IndexRebuilt;
    rebuilt.rowsAfter = 1200;
    report.add(rebuilt);
    const std::string message = gui::closingMessage(report, {});
    EXPECT_NE(message.find("\nb: 319 satır kayboldu (3000 -> 2681); "), std::string::npos) << message;
    EXPECT_NE(message.find("Ne yapmalı: kopyanın klasörünü saklayın, silmeyin (/yedek/2026-12-13_10-00-00/dukkan; süre "
                           "dolunca da silinmez): kopya tabloyu hasarın bıraktığı haliyle tutar, onarımın okuyamadığı "
                           "satırlar onda da okunamaz. Tablo şu an okunabilen satırları tutuyor; eksik satırlar ancak "
                           "hasardan önce alınmış bir yedekten geri gelebilir."),
              std::string::npos)
        << message;
    // The message must not claim the lost rows can be recovered from the original files.
    EXPECT_EQ(message.find("özgün dosyalardan kurtarılabilir"), std::string::npos);
    // A table whose index alone was rebuilt is listed as repaired with no data lost; the loss on b
    // still makes the box a warning.
    EXPECT_NE(message.find("\nOnarılan tablolar: b, c (dizin yeniden kuruldu, veri kaybı yok)"), std::string::npos)
        << message;
    EXPECT_TRUE(gui::needsWarning(report));
}

TEST(ClosingMessage, TheRestoreCommandNamesAFolderWithSpacesAsOneWord) {
    PassReport report{Operation::Check, "dükkan şube", {}};
    // A folder name with a space is single-quoted in the restore command, and with one repaired
    // table the command names it instead of the placeholder.
    report.add(repairedTable("b", "/yedek/2026-12-13_10-00-00/dükkan şube"));
    gui::PassNotes notes;
    notes.copies = {{"/yedek/2026-12-13_10-00-00/dükkan şube", 10}};
    const std::string message = gui::closingMessage(report, notes);
    EXPECT_NE(message.find("\nKopyayı geri koymak için: zrktamir-cli restore '/yedek/2026-12-13_10-00-00/dükkan şube' "
                           "--table b"),
              std::string::npos)
        << message;
}

TEST(PassLogEntry, AFailedPassSaysWhyOnOneLine) {
    PassReport report{Operation::Optimize, "dukkan", {}};
    report.tablesListed = 2;
    // The error's newline becomes a space so the entry stays one line; with no table reported the
    // count is 0 of 2.
    EXPECT_EQ(gui::passLogEntry(report, "SQL Error: gone\nlast lines"),
              "Defrag, veritabanı \"dukkan\": 0 / 2 tablo; hata: SQL Error: gone last lines\n");
}

TEST(CopySize, AsTheOperatorReadsIt) {
    // Below 1024 the size is whole bytes; from 1024 it is in binary units with one decimal and a
    // comma: 138 MB plus 300 KB is 138 + 300 / 1024 ≈ 138.29 MB, shown as 138,3 MB.
    EXPECT_EQ(gui::sizeText(0), "0 bayt");
    EXPECT_EQ(gui::sizeText(1023), "1023 bayt");
    EXPECT_EQ(gui::sizeText(1024), "1,0 KB");
    EXPECT_EQ(gui::sizeText(138 * 1024 * 1024 + 300 * 1024), "138,3 MB");
    EXPECT_EQ(gui::sizeText(3ull * 1024 * 1024 * 1024), "3,0 GB");
}

}  // namespace
}  // namespace zrk::test
