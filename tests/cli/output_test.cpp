// What zrktamir-cli prints and asks: the report as text and JSON, the progress
// line, the confirmations and the password file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "cli/password.h"
#include "cli/printable.h"
#include "cli/progress.h"
#include "cli/report_output.h"
#include "cli/terminal_operator.h"
#include "maintenance/passes.h"
#include "tests/support/platform_traits.h"

namespace zrk::cli {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// Fixture for a repaired table. The check statement reports two error rows and the repair one OK
// status, the outcome is Repaired, and the problem text is empty. Several tests start from this
// value and then set a backup and row counts on it.
TableReport repairedTable() {
    return {"müşteri",
            {{"check", "check table `müşteri`", {{"error", "Size of datafile is: 20"}, {"error", "Corrupt"}}},
             {"repair", "repair table `müşteri`", {{"status", "OK"}}}},
            Outcome::Repaired,
            ""};
}

// Fixture for a view the server cannot repair. Its outcome is Problem, and its problem text
// repeats the Error row of the repair statement, which is the text that problem lines and
// summaries quote.
TableReport brokenView() {
    return {"v",
            {{"check", "check table `v`", {{"Error", "Table 'shop.base' doesn't exist"}, {"error", "Corrupt"}}},
             {"repair", "repair table `v`", {{"Error", "'shop.v' is not of type 'BASE TABLE'"}, {"status", "Operation failed"}}}},
            Outcome::Problem,
            "'shop.v' is not of type 'BASE TABLE'"};
}

// Fixture for a table whose single check statement returned OK. The name is also spliced into the
// statement text.
TableReport healthyTable(const std::string& name) {
    return {name, {{"check", "check table `" + name + "`", {{"status", "OK"}}}}, Outcome::Ok, ""};
}

// The heading holds the outcome in brackets, the database and table joined by a dot, and the verbs
// in statement order. Each server row follows on its own line, indented four spaces, as verb:
// type: text.
TEST(TextReport, NamesTheTableQualifiedWhatWasDoneTheOutcomeAndEveryServerMessage) {
    std::ostringstream out;
    printTableText(out, "shop", repairedTable());
    EXPECT_EQ(out.str(),
              "[repaired] shop.müşteri (check, repair)\n"
              "    check: error: Size of datafile is: 20\n"
              "    check: error: Corrupt\n"
              "    repair: status: OK\n");
}

// Two reports are made from the same fixture: one with a backup path and counts 20 and 12, one
// with only a reason why no backup was made. The new lines follow the last statement row, and the
// lost count 8 is 20 minus 12.
TEST(TextReport, ARepairSaysWhereTheCopyIsAndHowManyRowsItLost) {
    TableReport copied = repairedTable();
    copied.backup = "/yedek/2026-12-12_03-30-00/shop";
    copied.rowsBefore = 20;
    copied.rowsAfter = 12;
    copied.rowLoss = RowLoss::Lost;
    TableReport uncopied = repairedTable();
    uncopied.noBackup = "yedek klasörü verilmedi";
    std::ostringstream out;
    printTableText(out, "shop", copied);
    printTableText(out, "shop", uncopied);
    EXPECT_THAT(out.str(), HasSubstr("    repair: status: OK\n    yedek: /yedek/2026-12-12_03-30-00/shop\n"
                                     "    satır sayısı: 20 -> 12 (8 satır kayboldu)\n[repaired]"));
    EXPECT_THAT(out.str(), ::testing::EndsWith("    repair: status: OK\n    yedek alınmadı: yedek klasörü verilmedi\n"));

    // The JSON keeps the counts as numbers and leaves no_backup null when a backup exists. A table
    // that was never given counts has a null rows_before.
    const Json json = tableJson(copied);
    EXPECT_EQ(json["rows_before"], 20);
    EXPECT_EQ(json["rows_after"], 12);
    EXPECT_EQ(json["backup"], "/yedek/2026-12-12_03-30-00/shop");
    EXPECT_TRUE(json["no_backup"].is_null());
    EXPECT_TRUE(tableJson(healthyTable("a"))["rows_before"].is_null());
    EXPECT_EQ(tableJson(uncopied)["no_backup"], "yedek klasörü verilmedi");

    // A pass holding a table that lost rows gives a summary that lists such tables, each with its
    // loss, both counts and the backup path, in place of the plain success message.
    PassReport pass;
    pass.database = "shop";
    pass.add(copied);
    EXPECT_EQ(passSummaryText(pass), "Kontrol tamamlandı.\nSatır kaybeden tablolar:\nshop.müşteri: 8 satır kayboldu "
                                     "(20 -> 12); özgün dosyaların kopyası: /yedek/2026-12-12_03-30-00/shop");
}

// A corrected counter, real loss and loss that cannot be told: each its own
// line, JSON fields, summary and exit-deciding flag.
TEST(TextReport, RowLossIsToldApartInTheTextTheJsonAndTheSummary) {
    // One case per RowLoss value: the counts and evidence fed in, and what the text, the JSON and
    // the summary must then show.
    struct Case {
        RowLoss loss;
        std::optional<std::uint64_t> before, after;
        const char* evidence;
        const char* line;       // the text report's row line
        const char* json;       // "row_loss"
        Json rowsLost;          // "rows_lost"
        const char* summary;    // what the summary adds after the table's name, or nothing
    };
    // Traced: Lost with 20000 before and 6586 after gives 13414 lost rows. Unknown has no before
    // count, shown as a question mark, and quotes its evidence. None and CounterCorrected add
    // nothing to the summary and leave rows_lost null.
    const std::vector<Case> cases{
        {RowLoss::None, 2000, 2000, "", "    satır sayısı: 2000 -> 2000\n", "none", nullptr, nullptr},
        {RowLoss::CounterCorrected, 4, 3, "kopyadaki dizin başlığı 4 satır", "    satır sayacı düzeltildi (4 -> 3), veri kaybı yok\n",
         "counter_corrected", nullptr, nullptr},
        {RowLoss::Lost, 20000, 6586, "Size of datafile is: 1 Should be: 2",
         "    satır sayısı: 20000 -> 6586 (13414 satır kayboldu)\n", "lost", 13414,
         ": 13414 satır kayboldu (20000 -> 6586); özgün dosyaların kopyası: /yedek/a/shop"},
        {RowLoss::Unknown, std::nullopt, 1990, "Wrong bytesec:  68- 32-130 at      20000; Skipped",
         "    satır sayısı: ? -> 1990 (satır kaybı bilinmiyor: Wrong bytesec:  68- 32-130 at      20000; Skipped)\n",
         "unknown", nullptr,
         ": satır kaybı bilinmiyor: Wrong bytesec:  68- 32-130 at      20000; Skipped; özgün dosyaların kopyası: /yedek/a/shop"},
    };
    // Every case starts from the repaired fixture with the same backup path, so the row line
    // always comes right after the backup line.
    for (const Case& c : cases) {
        TableReport table = repairedTable();
        table.backup = "/yedek/a/shop";
        table.rowsBefore = c.before;
        table.rowsAfter = c.after;
        table.rowLoss = c.loss;
        table.rowLossEvidence = c.evidence;
        std::ostringstream out;
        printTableText(out, "shop", table);
        EXPECT_THAT(out.str(), ::testing::EndsWith("    yedek: /yedek/a/shop\n" + std::string(c.line))) << c.json;

        const Json json = tableJson(table);
        EXPECT_EQ(json["row_loss"], c.json);
        EXPECT_EQ(json["rows_lost"], c.rowsLost) << c.json;
        // An empty evidence string becomes JSON null, not an empty string.
        EXPECT_EQ(json["row_loss_evidence"], *c.evidence ? Json(c.evidence) : Json(nullptr)) << c.json;

        PassReport pass;
        pass.database = "shop";
        pass.add(table);
        // lostRows() is true exactly for the cases that add a summary line, Lost and Unknown. For
        // the others the pass summary is the plain success message.
        EXPECT_EQ(pass.lostRows(), c.summary != nullptr) << c.json;
        EXPECT_EQ(passSummaryText(pass), c.summary == nullptr
                                             ? std::string("Kontrol Başarılı.")
                                             : "Kontrol tamamlandı.\nSatır kaybeden tablolar:\nshop.müşteri" +
                                                   std::string(c.summary))
            << c.json;
    }
}

// A table whose statements reported only OK gets no row lines at all.
TEST(TextReport, AHealthyTableIsOneLine) {
    std::ostringstream out;
    printTableText(out, "shop", healthyTable("a"));
    EXPECT_EQ(out.str(), "[ok] shop.a (check)\n");
}

// The repair statement returned no rows, so its error field alone is printed after the verb where
// the rows would be.
TEST(TextReport, ARefusedStatementShowsTheServersWords) {
    TableReport refused{"t", {{"check", "check table `t`", {{"error", "Corrupt"}}}, {"repair", "repair table `t`", {}}},
                        Outcome::Problem, "INSERT command denied"};
    // Only the second statement carries an error; the check's rows are printed as usual before it.
    refused.statements[1].error = "SQL Error: INSERT command denied to user 'r'@'localhost' for table `t`";
    std::ostringstream out;
    printTableText(out, "shop", refused);
    EXPECT_THAT(out.str(), HasSubstr("\n    repair: SQL Error: INSERT command denied to user"));
}

// A name or a server text must never reach the terminal as a control sequence
// or a line of its own.
TEST(TextReport, ControlCharactersInNamesAndServerTextAreShownEscaped) {
    // The table name, database name, row text and problem text carry escape sequences, carriage
    // returns and a newline that would otherwise fake a second "[ok]" line.
    TableReport hostile{"a\x1b[2Jb\n[ok] sahte", {{"check", "check table `x`", {{"error", "kötü\r\x9b\xc2\x9bson"}}}},
                        Outcome::Damaged, "satır\nsahte"};
    std::ostringstream out;
    printTableText(out, "vt\x07", hostile);
    EXPECT_EQ(out.str(),
              "[damaged] vt\\x07.a\\x1b[2Jb\\n[ok] sahte (check)\n"
              "    check: error: kötü\\x0d\\x9b\\u009bson\n");
    // problemLine, and the pass summary built from such lines, escape text the same way as the
    // report.
    EXPECT_EQ(problemLine("vt", hostile), "[damaged] vt.a\\x1b[2Jb\\n[ok] sahte: satır\\nsahte");
    PassReport pass{Operation::Check, "vt", {}};
    pass.add(hostile);
    EXPECT_EQ(passSummaryText(pass), "Kontrol tamamlandı; sorunlu tablolar:\nvt.a\\x1b[2Jb\\n[ok] sahte: satır\\nsahte");
}

// An input and the exact text printable must return for it.
struct PrintableCase {
    std::string text;
    std::string shown;
};

TEST(Printable, KeepsTextAndEscapesWhatATerminalWouldObey) {
    for (const auto& [text, shown] : std::vector<PrintableCase>{
             {"müşteri ğüşıöç İ", "müşteri ğüşıöç İ"},
             {"C:\\Program Files\\data\\", "C:\\Program Files\\data\\"},
             {"\t\n", "\\t\\n"},
             {std::string("nul\0x", 5), "nul\\x00x"},
             {"\x7f", "\\x7f"},
             {"\xc2\x85", "\\u0085"},
             {"\xc2\xa0", "\xc2\xa0"},
             {"\xff\xfe", "\\xff\\xfe"},
             {"yarım \xc3", "yarım \\xc3"},
             {"\xe2\x80\xa6", "\xe2\x80\xa6"},
             {"\xed\xa0\x80", "\\xed\\xa0\\x80"}})
        EXPECT_EQ(printable(text), shown) << text;
}

// The pass is built from three fixtures, so the JSON must list them in the order they were added
// and count one table of each outcome.
TEST(JsonReport, OnePassWithItsTablesInOrderAndTheDialogsSummary) {
    PassReport pass{Operation::Check, "shop", {}};
    for (TableReport table : {healthyTable("a"), repairedTable(), brokenView()}) pass.add(std::move(table));
    // tablesListed is set apart from the tables added. It appears as listed, beside the count of
    // tables actually reported.
    pass.tablesListed = 4;
    const Json json = passJson(pass);

    EXPECT_EQ(json["operation"], "check");
    EXPECT_EQ(json["database"], "shop");
    ASSERT_EQ(json["tables"].size(), 3u);
    EXPECT_EQ(json["tables"][0]["name"], "a");
    EXPECT_EQ(json["tables"][0]["outcome"], "ok");
    EXPECT_TRUE(json["tables"][0]["problem"].is_null());
    EXPECT_EQ(json["tables"][1]["statements"][1]["verb"], "repair");
    EXPECT_EQ(json["tables"][1]["statements"][1]["statement"], "repair table `müşteri`");
    EXPECT_EQ(json["tables"][1]["statements"][0]["rows"][1]["type"], "error");
    EXPECT_EQ(json["tables"][1]["statements"][0]["rows"][1]["text"], "Corrupt");
    EXPECT_EQ(json["tables"][2]["outcome"], "problem");
    EXPECT_EQ(json["tables"][2]["problem"], "'shop.v' is not of type 'BASE TABLE'");
    const Json& summary = json["summary"];
    EXPECT_EQ(summary["tables"], 3);
    EXPECT_EQ(summary["listed"], 4);
    EXPECT_EQ(summary["ok"], 1);
    EXPECT_EQ(summary["repaired"], 1);
    EXPECT_EQ(summary["problem"], 1);
    EXPECT_EQ(summary["damaged"], 0);
    EXPECT_EQ(summary["not_checked"], 0);
    // problems counts only the Problem table. The repaired table is counted under repaired but not
    // as a problem.
    EXPECT_EQ(summary["problems"], 1);
    EXPECT_EQ(json["interrupted"], false);
    // The JSON message is the pass's own completion message, which names the table without its
    // database.
    EXPECT_EQ(summary["message"], pass.completionMessage());
    EXPECT_EQ(summary["message"], "Kontrol tamamlandı; sorunlu tablolar:\nv: 'shop.v' is not of type 'BASE TABLE'");
}

// A run becomes one JSON object. Its passes are the per-pass documents, and the host, server
// version, program version and times are added at the top level.
TEST(JsonReport, EveryRunIsOneDocumentWithItsPassesAndWhenWhereAndWhatRanIt) {
    RunRecord run;
    run.command = Command::Optimize;
    run.database = "shop";
    run.host = "db:3307";
    run.serverVersion = "10.11.6-MariaDB";
    run.started = WallClock::time_point(std::chrono::seconds(1777606200));
    // With 2500 ms between start and finish, finished is printed in whole seconds while duration_s
    // keeps the half second, 2.5.
    run.finished = run.started + 2500ms;
    run.passes = {{Operation::Optimize, "shop", {healthyTable("a")}}, {Operation::Analyze, "shop", {healthyTable("a")}}};
    // Writing through jsonText and parsing back checks the written text, not only the in-memory
    // value.
    const Json optimize = Json::parse(jsonText(runJson(run)));
    EXPECT_EQ(optimize["operation"], "optimize");
    EXPECT_EQ(optimize["database"], "shop");
    EXPECT_EQ(optimize["host"], "db:3307");
    EXPECT_EQ(optimize["server_version"], "10.11.6-MariaDB");
    EXPECT_EQ(optimize["version"], programVersion());
    EXPECT_EQ(optimize["started"], "2026-05-01T03:30:00Z");
    EXPECT_EQ(optimize["finished"], "2026-05-01T03:30:02Z");
    EXPECT_DOUBLE_EQ(optimize["duration_s"].get<double>(), 2.5);
    EXPECT_EQ(optimize["interrupted"], false);
    EXPECT_TRUE(optimize["error"].is_null());
    ASSERT_EQ(optimize["passes"].size(), 2u);
    // Each operation has its own success message when all its tables are healthy.
    EXPECT_EQ(optimize["passes"][0]["summary"]["message"], "Defrag Başarılı.");
    EXPECT_EQ(optimize["passes"][1]["summary"]["message"], "Analiz Başarılı.");

    // A run that never reached a pass still has a passes array, which is empty, and a null server
    // version.
    RunRecord declined;
    EXPECT_TRUE(runJson(declined)["passes"].is_array());
    EXPECT_TRUE(runJson(declined)["passes"].empty());
    EXPECT_TRUE(runJson(declined)["server_version"].is_null());
}

// attentionLine picks out only the tables a reader must look at, and runSummaryLine gives one line
// for the whole run.
TEST(SummaryFormat, OneLinePerTableNeedingAttentionAndOneForTheRun) {
    TableReport copied = repairedTable();
    copied.backup = "/var/backups/zrktamir/2026-12-12_03-30-00/shop";
    copied.rowsBefore = 20;
    copied.rowsAfter = 18;
    copied.rowLoss = RowLoss::Lost;
    TableReport corrected = repairedTable();
    corrected.rowsBefore = 4;
    corrected.rowsAfter = 3;
    corrected.rowLoss = RowLoss::CounterCorrected;
    // A table that was never checked carries its reason as its problem text.
    TableReport stopped{"yarım", {}, Outcome::NotChecked, "durduruldu"};
    EXPECT_EQ(attentionLine("shop", healthyTable("a")), std::nullopt);
    // A repair with a backup and a loss joins the backup path and the row line with a semicolon.
    // The counter-corrected table has no backup, so only the correction is shown for it.
    EXPECT_EQ(attentionLine("shop", copied),
              "[repaired] shop.müşteri: yedek: /var/backups/zrktamir/2026-12-12_03-30-00/shop; "
              "satır sayısı: 20 -> 18 (2 satır kayboldu)");
    EXPECT_EQ(attentionLine("shop", corrected),
              "[repaired] shop.müşteri: satır sayacı düzeltildi (4 -> 3), veri kaybı yok");
    EXPECT_EQ(attentionLine("shop", brokenView()), problemLine("shop", brokenView()));
    EXPECT_EQ(attentionLine("shop", stopped), "[not_checked] shop.yarım: durduruldu");

    // Two passes, one per database, hold three tables in all, and the outcomes are counted across
    // both passes.
    RunRecord run;
    run.allDatabases = true;
    run.databases = {"shop", "stock"};
    PassReport shop{Operation::Check, "shop", {}};
    shop.add(healthyTable("a"), false);
    shop.add(copied, true);
    PassReport stock{Operation::Check, "stock", {}};
    stock.add(brokenView(), true);
    run.passes = {shop, stock};
    // The exit code passed in is printed last; the run record itself does not choose it.
    EXPECT_EQ(runSummaryLine(run, 1),
              "özet: check, 2 veritabanı, 3 tablo: ok 1, repaired 1, problem 1, damaged 0, not_checked 0; çıkış 1");
    run.interrupted = true;
    // Only the error text before the carriage return reaches the line, and an interrupted run adds
    // its own mark before the error.
    run.error = "Bağlantı Hatası !!!\rCan't connect\x1b";
    EXPECT_EQ(runSummaryLine(run, 143), "özet: check, 2 veritabanı, 3 tablo: ok 1, repaired 1, problem 1, damaged 0, "
                                        "not_checked 0; kesildi; hata: Bağlantı Hatası !!!; çıkış 143");
}

// With allDatabases set, a run that failed before listing any database reports database as null
// even though a name is set, and both lists are empty.
TEST(JsonReport, AllDatabasesThatCouldNotBeListedNameNoDatabase) {
    RunRecord run;
    run.allDatabases = true;
    run.database = "ZerkovaLodrinData";
    run.error = "Bağlantı Hatası !!!";
    const Json json = runJson(run);
    EXPECT_TRUE(json["database"].is_null());
    EXPECT_EQ(json["databases"], Json::array());
    EXPECT_EQ(json["database_errors"], Json::array());
    EXPECT_EQ(json["error"], "Bağlantı Hatası !!!");
}

// The document written table by table is the one made at the end from
// every report: same members, same order, same indentation.
struct StreamCase {
    std::string name;
    RunRecord run;
    std::vector<bool> abandonedBefore;  // per pass in `run`: one more pass that ended before listing its tables
};

// Gives the case's name to GoogleTest's messages in place of a dump of the struct.
void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

// Builds four runs: one pass; an optimize pass with no tables followed by analyze; two databases
// with one unreachable and an interrupted empty pass; and a run with no passes.
std::vector<StreamCase> streamCases() {
    RunRecord one;
    one.command = Command::Check;
    one.database = "shop";
    one.host = "db:3307";
    one.serverVersion = "10.11.6-MariaDB";
    one.passes = {{Operation::Check, "shop", {healthyTable("a"), repairedTable(), brokenView()}}};
    one.passes[0].tablesListed = 3;

    RunRecord optimize = one;
    optimize.command = Command::Optimize;
    optimize.passes = {{Operation::Optimize, "shop", {}}, {Operation::Analyze, "shop", {healthyTable("a")}}};

    RunRecord several = one;
    several.databases = {"shop", "boş", "gone"};
    several.passes = {{Operation::Check, "shop", {healthyTable("a"), healthyTable("b")}},
                      {Operation::Check, "boş", {}}};
    several.passes[1].interrupted = true;
    several.databaseErrors = {{"gone", "Unknown database 'gone'"}};
    several.error = "İşlemi tamamlanamayan veritabanları: gone";

    // Copied from the first run, so it keeps the host and server version but has no passes.
    RunRecord declined = one;
    declined.passes.clear();
    // Each abandonedBefore vector has one entry per pass. SeveralDatabasesOneUnreachable places an
    // abandoned pass for "gone" before its second pass.
    return {{"OnePass", one, {false}},
            {"OptimizeThenAnalyzeOneEmpty", optimize, {false, false}},
            {"SeveralDatabasesOneUnreachable", several, {false, true}},
            {"NoPass", declined, {}}};
}

class JsonStreamCases : public ::testing::TestWithParam<StreamCase> {};

// Feeds the writer the events a run would send, then checks that the streamed output equals the
// document built at the end from the whole record, plus a newline.
TEST_P(JsonStreamCases, WritesTheDocumentOfTheWholeRun) {
    const StreamCase& c = GetParam();
    std::ostringstream out, err;
    {
        // The inner scope ends the writer before the output is read, so anything it writes on
        // destruction is included.
        ReportWriter writer(Format::Json, false, out, err);
        for (std::size_t i = 0; i < c.run.passes.size(); ++i) {
            const PassReport& pass = c.run.passes[i];
            // An abandoned pass is started and dropped before the real one. It must leave nothing
            // in the output, since the expected text is built without it.
            if (c.abandonedBefore[i]) {
                writer.passStarted(c.run, pass.operation, "gone");
                writer.passAbandoned();
            }
            writer.passStarted(c.run, pass.operation, pass.database);
            for (const TableReport& table : pass.tables) writer.tableFinished(pass.database, table);
            writer.passFinished(pass);
        }
        writer.runFinished(c.run);
    }
    EXPECT_EQ(out.str(), jsonText(runJson(c.run)) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Runs, JsonStreamCases, ::testing::ValuesIn(streamCases()),
                         [](const auto& param) { return param.param.name; });

// The pass is finished, with true as its second argument, after one of five listed tables. The run
// error is set only afterwards, and the output must still parse as one whole document.
TEST(JsonStream, APassThatFailedKeepsTheTablesItFinishedAndTheDocumentIsWhole) {
    RunRecord run;
    run.database = "shop";
    PassReport partial{Operation::Check, "shop", {healthyTable("a")}};
    partial.tablesListed = 5;
    std::ostringstream out, err;
    ReportWriter writer(Format::Json, false, out, err);
    writer.passStarted(run, Operation::Check, "shop");
    writer.tableFinished("shop", healthyTable("a"));
    writer.passFinished(partial, true);
    run.error = "Lost connection to server during query";
    writer.runFinished(run);
    const Json document = Json::parse(out.str());
    EXPECT_EQ(document["error"], "Lost connection to server during query");
    ASSERT_EQ(document["passes"].size(), 1u);
    EXPECT_EQ(document["passes"][0]["tables"][0]["name"], "a");
    EXPECT_EQ(document["passes"][0]["summary"]["listed"], 5);
}

// The byte 0xff is not valid UTF-8. Serializing it must not throw, and the result must still
// parse.
TEST(JsonReport, ATextThatIsNotUtf8DoesNotEndTheRun) {
    TableReport odd = healthyTable("a");
    odd.statements[0].rows[0].text = "bozuk \xff metin";
    std::string text;
    EXPECT_NO_THROW(text = jsonText(passJson({Operation::Check, "shop", {odd}})));
    EXPECT_NO_THROW(Json::parse(text));
}

// The inputs of progressLine and the line it must return.
struct ProgressCase {
    std::size_t position, count, finished;
    std::string table;
    std::chrono::seconds elapsed;
    std::size_t width;
    std::string expected;
};

// Names a case by its expected line in test output.
void PrintTo(const ProgressCase& c, std::ostream* os) { *os << '"' << c.expected << '"'; }

class Progress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(Progress, ShowsCountTimeLeftAndTableWithinTheWidth) {
    const auto& c = GetParam();
    EXPECT_EQ(progressLine(c.position, c.count, c.finished, c.table, c.elapsed, c.width), c.expected);
}

// Traced: the bar fills by finished tables, not by position, so 1 of 4 finished gives 5 of 20
// cells, and 0 of 0 shows a full bar. Time left is elapsed time divided by tables finished, times
// tables not finished, so 3600 s for 1 of 4 gives 3:00:00. With none finished it shows --:--. At
// widths 33 and 34 the bar has 10 cells and the name is cut to 32 and 33 columns.
INSTANTIATE_TEST_SUITE_P(
    Lines, Progress,
    ::testing::Values(
        ProgressCase{0, 0, 0, "", 0s, 80, "[####################] 0/0  kalan --:--"},
        ProgressCase{1, 200, 0, "a", 1s, 80, "[--------------------] 1/200  kalan --:--  a"},
        // 50 of 200 in 25 s: 150 more at half a second each.
        ProgressCase{51, 200, 50, "siparis", 25s, 80, "[#####---------------] 51/200  kalan 01:15  siparis"},
        ProgressCase{2, 4, 1, "t", 3600s, 80, "[#####---------------] 2/4  kalan 3:00:00  t"},
        // Cut to the width minus one, never inside a UTF-8 sequence.
        ProgressCase{1, 9, 0, "çğış", 0s, 33, "[----------] 1/9  kalan --:--  ç"},
        ProgressCase{1, 9, 0, "çğış", 0s, 34, "[----------] 1/9  kalan --:--  çğ"}));

// The two calls differ only in the last argument, the time spent on the current table: 7 s is
// shown in brackets before the name, 2 s is not. The rest is traced as 10 s for 2 finished, 5 s
// each, times 7 left, which gives 00:35; 2 of 9 finished gives 4 cells.
TEST(ProgressLine, ShowsTheTimeOnTheCurrentTableOnceItIsLong) {
    EXPECT_EQ(progressLine(3, 9, 2, "vt.t", 10s, 80, 2s), "[####----------------] 3/9  kalan 00:35  vt.t");
    EXPECT_EQ(progressLine(3, 9, 2, "vt.t", 10s, 80, 7s), "[####----------------] 3/9  kalan 00:35  [00:07] vt.t");
}

// Drawing must stay on one line: each redraw starts with a carriage return and the erase-line
// sequence, and the display writes that same sequence last when it goes out of scope.
TEST(ProgressDisplay, RedrawsInPlaceAndErasesItsLineWhenDestroyedMidPass) {
    std::ostringstream terminal;
    {
        ProgressDisplay display(terminal, 80, 0ms, 1h);
        display.show();
        display.setMaximum(3);
        display.setPosition(1);
        display.tableStarted("vt.siparis");
        const std::string drawn = terminal.str();
        // Only the text after the last carriage return is the line now visible.
        const std::string lastLine = drawn.substr(drawn.rfind('\r'));
        EXPECT_EQ(lastLine, "\r\x1b[K[--------------------] 1/3  kalan --:--  vt.siparis");
        EXPECT_EQ(drawn.find('\n'), std::string::npos);
    }
    const std::string all = terminal.str();
    EXPECT_EQ(all.substr(all.size() - 4), "\r\x1b[K");
}

// A stream that another thread may write while the test reads it.
class SharedText : public std::streambuf {
public:
    // Copies the text under the lock, so the reader never sees a string that the writing thread is
    // changing.
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }

protected:
    // Single characters and whole blocks both append under the same mutex that text() takes.
    int overflow(int c) override {
        std::lock_guard lock(mutex_);
        if (c != EOF) text_ += static_cast<char>(c);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard lock(mutex_);
        text_.append(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    std::mutex mutex_;
    std::string text_;
};

// The table being worked on is shown while its statement runs, however soon
// after the previous one it started, and the line is redrawn with no call
// from the pass (which waits on the server).
TEST(ProgressDisplay, NamesTheTableInHandAndRedrawsWhileThePassWaits) {
    // The check below needs the [0-9:] character class.
    if (test::kWindows) GTEST_SKIP() << "GoogleTest's regular expressions on Windows have no character classes";
    SharedText shared;
    std::ostream terminal(&shared);
    // Unlike the earlier test, the third argument is an hour and the last is 20 ms. The loop below
    // relies on a redraw showing the second table without any further call.
    ProgressDisplay display(terminal, 80, 1h, 20ms);
    display.show();
    display.setMaximum(2);
    display.setPosition(1);
    display.tableStarted("vt.a");
    display.tableFinished();
    display.setPosition(2);
    display.tableStarted("vt.kilitli");
    // A bounded wait for the ticker, not a timed assertion.
    for (int i = 0; i < 500 && shared.text().find("vt.kilitli") == std::string::npos; ++i)
        std::this_thread::sleep_for(10ms);
    // The line must end with the table name, after the count 2/2 and some time left.
    EXPECT_THAT(shared.text(), ::testing::ContainsRegex("2/2  kalan [0-9:]+  vt\\.kilitli$"));
}

// A typed line and the answer it means, or none when the question must be asked again.
struct AnswerCase {
    std::string typed;
    std::optional<bool> meaning;
};

// Empty input means yes, surrounding spaces and a trailing carriage return are ignored, and case
// does not matter. Hayır is also accepted when typed with a plain i. English answers and longer
// words are not answers.
TEST(Confirmation, EvetOrHayirInEitherCaseAndAnythingElseIsAskedAgain) {
    for (const auto& [typed, meaning] : std::vector<AnswerCase>{
             {"", true}, {"e", true}, {"E", true}, {"evet", true}, {"Evet", true}, {"EVET", true}, {" e \r", true},
             {"h", false}, {"H", false}, {"hayır", false}, {"Hayır", false}, {"HAYIR", false}, {"hayir", false},
             {"y", std::nullopt}, {"yes", std::nullopt}, {"n", std::nullopt}, {"ee", std::nullopt},
             {"evetx", std::nullopt}, {"x", std::nullopt}})
        EXPECT_EQ(parseAnswer(typed), meaning) << '"' << typed << '"';
}

// Lines typed at the terminal, and everything written to it.
class ScriptedTerminal final : public Terminal {
public:
    // Serves the given lines in order. Everything written to it is collected in written, for the
    // tests to compare.
    explicit ScriptedTerminal(std::vector<std::string> lines) : lines_(std::move(lines)) {}
    void write(std::string_view text) override { written += text; }
    // Returns nothing once a stop is requested or the lines run out, and the operator must treat
    // that as the end of input.
    std::optional<std::string> readLine(const StopSwitch* stop) override {
        if ((stop != nullptr && stop->requested()) || next_ == lines_.size()) return std::nullopt;
        return lines_[next_++];
    }
    // A negative descriptor, since no real terminal stands behind this object.
    int fd() const override { return -1; }
    std::string written;

private:
    std::vector<std::string> lines_;
    std::size_t next_ = 0;
};

// Holds the output and error streams and a console. The console's terminal is the scripted one
// only when typed lines are given; otherwise it has none.
struct TerminalFixture {
    std::ostringstream out;
    std::ostringstream err;
    std::optional<ScriptedTerminal> terminal;
    Console console{out, err};

    // The pointer set here points into the fixture's own optional, so it stays valid as long as
    // the fixture does.
    explicit TerminalFixture(std::optional<std::vector<std::string>> typed = std::nullopt) {
        if (typed) terminal.emplace(std::move(*typed));
        console.terminal = terminal ? &*terminal : nullptr;
    }
};

// With the answers given as options, no question is written, not even on stderr. Answers{true,
// false} answers yes to everything, while setting the second flag refuses analyze alone.
TEST(Confirmation, OptionsAnswerBeforeAnyoneIsAsked) {
    TerminalFixture f;
    TerminalOperator yes({}, Answers{true, false}, f.console, nullptr);
    EXPECT_TRUE(yes.confirm(kConfirmCheck));
    EXPECT_TRUE(yes.confirm(kConfirmAnalyze));
    TerminalOperator noAnalyze({}, Answers{true, true}, f.console, nullptr);
    EXPECT_TRUE(noAnalyze.confirm(kConfirmOptimize));
    EXPECT_FALSE(noAnalyze.confirm(kConfirmAnalyze));
    EXPECT_EQ(f.err.str(), "");
}

// Four lines serve three questions. "yes" is not an answer, so the optimize question is asked
// again with a hint, and "h" refuses it. The empty line accepts analyze. "belki" makes check ask
// again, then the end of input counts as no, and a newline closes the prompt line.
TEST(Confirmation, AskedOnTheTerminalAgainUntilTheAnswerIsEvetOrHayir) {
    TerminalFixture f(std::vector<std::string>{"yes", "h", "", "belki"});
    TerminalOperator op({}, Answers{}, f.console, nullptr);
    EXPECT_FALSE(op.confirm(kConfirmOptimize));
    EXPECT_TRUE(op.confirm(kConfirmAnalyze));
    EXPECT_FALSE(op.confirm(kConfirmCheck)) << "end of input is not a Yes";
    EXPECT_EQ(f.terminal->written,
              "Veritabanı optimize edilsin mi ? (E/h) Evet için E, Hayır için h yazın.\n"
              "Veritabanı optimize edilsin mi ? (E/h) "
              "Veritabanı Analiz edilsin mi ? (E/h) "
              "Veritabanı kontrol edilsin mi ? (E/h) Evet için E, Hayır için h yazın.\n"
              "Veritabanı kontrol edilsin mi ? (E/h) \n");
    EXPECT_EQ(f.err.str(), "") << "stderr may be a log file";
}

// The stop is requested before the question, so the typed "e" is never read and the answer is no.
TEST(Confirmation, AStopRequestEndsTheQuestionWithNo) {
    TerminalFixture f(std::vector<std::string>{"e"});
    StopSwitch stop;
    stop.request();
    TerminalOperator op({}, Answers{}, f.console, nullptr, &stop);
    EXPECT_FALSE(op.confirm(kConfirmCheck));
}

// With neither a terminal nor a preset answer, confirm throws, and the message points to --yes.
TEST(Confirmation, WithoutATerminalItRefusesInsteadOfWaiting) {
    TerminalFixture f;
    TerminalOperator op({}, Answers{}, f.console, nullptr);
    try {
        op.confirm(kConfirmCheck);
        FAIL() << "no terminal, no --yes";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("--yes"));
    }
}

// Connection settings with only the database name set; the operator uses that name as the prefix
// in its lines.
ConnectionSettings onDatabase(const std::string& database) {
    ConnectionSettings settings;
    settings.database = database;
    return settings;
}

// In text mode each table is written as it finishes, not at the end of the pass. Problem tables
// also go to stderr as a single problemLine each. Since the console is not a terminal, no progress
// line appears there.
TEST(TerminalOperator, WritesEachTableAsItFinishesAndThePassSummaryWhenItReturns) {
    TerminalFixture f;
    ReportWriter writer(Format::Text, false, f.out, f.err);
    TerminalOperator op(onDatabase("vt"), Answers{true, false}, f.console, &writer);
    op.showProgress();
    op.setProgressMaximum(2);
    op.setProgressPosition(1);
    op.tableStarted(0, 2, "a");
    op.tableFinished(healthyTable("a"));
    EXPECT_EQ(f.out.str(), "[ok] vt.a (check)\n") << "written before the next table starts";
    op.tableStarted(1, 2, "v");
    op.tableFinished(brokenView());
    op.hideProgress();
    PassReport pass{Operation::Check, "vt", {}};
    pass.add(healthyTable("a"));
    pass.add(brokenView());
    op.showMessage(pass.completionMessage());
    // The summary printed here names the table with its database, after the tables' reports.
    op.passFinished(pass);
    EXPECT_EQ(f.out.str(),
              "[ok] vt.a (check)\n"
              "[problem] vt.v (check, repair)\n"
              "    check: Error: Table 'shop.base' doesn't exist\n"
              "    check: error: Corrupt\n"
              "    repair: Error: 'shop.v' is not of type 'BASE TABLE'\n"
              "    repair: status: Operation failed\n"
              "Kontrol tamamlandı; sorunlu tablolar:\n"
              "vt.v: 'shop.v' is not of type 'BASE TABLE'\n");
    EXPECT_EQ(f.err.str(), "[problem] vt.v: 'shop.v' is not of type 'BASE TABLE'\n")
        << "problems also on stderr, one line each; no progress line without a terminal";
}

// A label, the tables of one pass, and what a quiet writer must print for them.
struct QuietCase {
    const char* label;
    std::vector<TableReport> tables;
    std::string out;
};

void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.label; }

class Quiet : public ::testing::TestWithParam<QuietCase> {};

// Here the writer is built with true as its second argument, where the other tests pass false.
TEST_P(Quiet, PrintsOnlyWhatHappened) {
    const QuietCase& c = GetParam();
    std::ostringstream out;
    std::ostringstream err;
    ReportWriter writer(Format::Text, true, out, err);
    PassReport pass{Operation::Check, "vt", {}};
    for (const TableReport& table : c.tables) {
        writer.tableFinished("vt", table);
        pass.add(table);
    }
    writer.passFinished(pass);
    EXPECT_EQ(out.str(), c.out);
}

// A pass of healthy tables prints nothing, not even its summary. A single repaired table prints
// its report and then the summary.
INSTANTIATE_TEST_SUITE_P(
    Passes, Quiet,
    ::testing::Values(QuietCase{"AllHealthy", {healthyTable("a"), healthyTable("b")}, ""},
                      QuietCase{"NoTables", {}, ""},
                      QuietCase{"OneRepaired",
                                {healthyTable("a"), repairedTable()},
                                "[repaired] vt.müşteri (check, repair)\n"
                                "    check: error: Size of datafile is: 20\n"
                                "    check: error: Corrupt\n"
                                "    repair: status: OK\n"
                                "Kontrol Başarılı.\n"}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

// With both streams marked as terminals, the progress line is drawn on the error stream as soon as
// the maximum is set. It is erased before each table's report and when it is hidden.
TEST(TerminalOperator, DrawsTheProgressLineOnATerminalAndErasesItForOutput) {
    TerminalFixture f;
    f.console.errorIsTerminal = true;
    f.console.outputIsTerminal = true;
    ReportWriter writer(Format::Text, false, f.out, f.err);
    TerminalOperator op(onDatabase("vt"), Answers{true, false}, f.console, &writer);
    op.showProgress();
    op.setProgressMaximum(2);
    EXPECT_THAT(f.err.str(), HasSubstr("0/2"));
    op.setProgressPosition(1);
    op.tableStarted(0, 2, "siparis");
    const auto before = f.err.str().size();
    op.tableFinished(healthyTable("siparis"));
    // The erase is the first thing tableFinished writes, so the report does not start in the
    // middle of the progress line.
    EXPECT_EQ(f.err.str().substr(before, 4), "\r\x1b[K") << "the line is erased before the table is printed";
    op.hideProgress();
    EXPECT_EQ(f.err.str().substr(f.err.str().size() - 4), "\r\x1b[K");
}

// Each content is written in binary, so the \r\n case reaches the reader as written. Only the
// first line is returned, without its \n or \r\n, and an empty file or a lone newline gives an
// empty password.
TEST(PasswordFile, FirstLineWithoutItsLineEnding) {
    const auto folder = std::filesystem::temp_directory_path() / ("zrk-cli-pw-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto file = folder / "parola";
    for (const auto& [content, expected] : std::vector<std::pair<std::string, std::string>>{
             {"gizli\n", "gizli"}, {"gizli\r\nikinci\n", "gizli"}, {"şifre ğ", "şifre ğ"}, {"", ""}, {"\n", ""}}) {
        std::ofstream(file, std::ios::binary) << content;
        EXPECT_EQ(readPasswordFile(file), expected);
    }
    // Removing the folder leaves the path missing, and the error must name that path.
    std::filesystem::remove_all(folder);
    try {
        readPasswordFile(file);
        FAIL() << "a missing file must fail";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr(file.string()));
    }
}

// A FIFO would hold the nightly run (no signal ends a blocking open), and
// /dev/zero would take all memory: neither is read, and the error says why.
// A writer opened after five seconds ends a wait (and fails the test) should
// the read wait anyway.
TEST(PasswordFile, OnlyARegularFileOfAtMostOneMebibyteIsRead) {
    namespace fs = std::filesystem;
    // The folder name carries the process id, so runs in parallel do not share it.
    const auto folder = fs::temp_directory_path() / ("zrk-cli-pw-odd-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path large = folder / "large";
    // Six bytes plus 1<<20 more, 1048582 in all, is over the 1 MiB limit.
    std::ofstream(large, std::ios::binary) << "gizli\n" << std::string(1 << 20, 'x');
    const fs::path linkToZero = folder / "zero";
    fs::create_symlink("/dev/zero", linkToZero);
    struct Case {
        fs::path file;
        std::string reason;
    };
    // The symlink to /dev/zero is refused just like /dev/zero itself, so the file type is judged
    // on the target, not on the link.
    const Case cases[] = {
        {fifo, "düzenli bir dosya değil: FIFO, aygıt ya da klasör"},
        {linkToZero, "düzenli bir dosya değil: FIFO, aygıt ya da klasör"},
        {"/dev/zero", "düzenli bir dosya değil: FIFO, aygıt ya da klasör"},
        {large, "bir parola dosyası için çok büyük, en çok 1 MiB"},
    };
    // done ends the watcher early; released records that it had to open the FIFO.
    std::atomic<bool> done{false};
    std::atomic<bool> released{false};
    // Waits up to 50 times 100 ms. If the reads are still not done by then, opening the FIFO for
    // writing without blocking ends a blocked open for reading.
    std::thread release([&] {
        for (int i = 0; i < 50 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (done) return;
        released = true;
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });
    // Every case must fail with the exact message: the fixed prefix, the path, and the reason in
    // parentheses.
    for (const Case& c : cases) {
        try {
            readPasswordFile(c.file);
            ADD_FAILURE() << c.file << " was read";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "Parola dosyası okunamadı: " + c.file.string() + " (" + c.reason + ")");
        }
    }
    done = true;
    release.join();
    // released is set only when the five seconds ran out, which means a read waited on the FIFO.
    EXPECT_FALSE(released) << "waited on the FIFO";
    fs::remove_all(folder);
}

}  // namespace
}  // namespace zrk::cli
