// What zrktamir-cli prints and asks: the report as text and JSON, the progress
// line, the confirmations and the password file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/password.h"
#include "cli/progress.h"
#include "cli/report_output.h"
#include "cli/terminal_operator.h"
#include "maintenance/passes.h"

namespace zrk::cli {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

TableReport repairedTable() {
    return {"müşteri",
            {{"check", "check table `müşteri`", {{"error", "Size of datafile is: 20"}, {"error", "Corrupt"}}},
             {"repair", "repair table `müşteri`", {{"status", "OK"}}}},
            Outcome::Repaired,
            ""};
}

TableReport brokenView() {
    return {"v",
            {{"check", "check table `v`", {{"Error", "Table 'shop.base' doesn't exist"}, {"error", "Corrupt"}}},
             {"repair", "repair table `v`", {{"Error", "'shop.v' is not of type 'BASE TABLE'"}, {"status", "Operation failed"}}}},
            Outcome::Problem,
            "'shop.v' is not of type 'BASE TABLE'"};
}

TableReport healthyTable(const std::string& name) {
    return {name, {{"check", "check table `" + name + "`", {{"status", "OK"}}}}, Outcome::Ok, ""};
}

TEST(TextReport, NamesTheTableWhatWasDoneTheOutcomeAndEveryServerMessage) {
    std::ostringstream out;
    printTableText(out, repairedTable());
    EXPECT_EQ(out.str(),
              "[repaired] müşteri (check, repair)\n"
              "    check: error: Size of datafile is: 20\n"
              "    check: error: Corrupt\n"
              "    repair: status: OK\n");
}

TEST(JsonReport, OnePassWithItsTablesInOrderAndTheDialogsSummary) {
    PassReport pass{Operation::Check, "shop", {}};
    for (TableReport table : {healthyTable("a"), repairedTable(), brokenView()}) pass.add(std::move(table));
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
    EXPECT_EQ(summary["ok"], 1);
    EXPECT_EQ(summary["repaired"], 1);
    EXPECT_EQ(summary["problems"], 1);
    EXPECT_EQ(summary["message"], pass.completionMessage());
    EXPECT_EQ(summary["message"], "Kontrol tamamlandı; sorunlu tablolar:\nv: 'shop.v' is not of type 'BASE TABLE'");
}

TEST(JsonReport, EveryRunIsOneDocumentWithItsPasses) {
    const std::vector<PassReport> passes{{Operation::Optimize, "shop", {healthyTable("a")}},
                                         {Operation::Analyze, "shop", {healthyTable("a")}}};
    const Json optimize = Json::parse(jsonText(runJson(Command::Optimize, "shop", passes)));
    EXPECT_EQ(optimize["operation"], "optimize");
    EXPECT_EQ(optimize["database"], "shop");
    ASSERT_EQ(optimize["passes"].size(), 2u);
    EXPECT_EQ(optimize["passes"][0]["summary"]["message"], "Defrag Başarılı.");
    EXPECT_EQ(optimize["passes"][1]["summary"]["message"], "Analiz Başarılı.");

    const Json declined = runJson(Command::Check, "shop", {});
    EXPECT_TRUE(declined["passes"].is_array());
    EXPECT_TRUE(declined["passes"].empty());
}

TEST(JsonReport, ATextThatIsNotUtf8DoesNotEndTheRun) {
    TableReport odd = healthyTable("a");
    odd.statements[0].rows[0].text = "bozuk \xff metin";
    std::string text;
    EXPECT_NO_THROW(text = jsonText(passJson({Operation::Check, "shop", {odd}})));
    EXPECT_NO_THROW(Json::parse(text));
}

struct ProgressCase {
    std::size_t position, count, finished;
    std::string table;
    std::chrono::seconds elapsed;
    std::size_t width;
    std::string expected;
};

void PrintTo(const ProgressCase& c, std::ostream* os) { *os << '"' << c.expected << '"'; }

class Progress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(Progress, ShowsCountTimeLeftAndTableWithinTheWidth) {
    const auto& c = GetParam();
    EXPECT_EQ(progressLine(c.position, c.count, c.finished, c.table, c.elapsed, c.width), c.expected);
}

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

TEST(ProgressDisplay, RedrawsInPlaceAndLeavesTheLastLineStandingWhenDestroyedMidPass) {
    std::ostringstream terminal;
    {
        ProgressDisplay display(terminal, 80, 0ms);
        display.show();
        display.setMaximum(3);
        display.setPosition(1);
        display.tableStarted("siparis");
        const std::string drawn = terminal.str();
        const std::string lastLine = drawn.substr(drawn.rfind('\r'));
        EXPECT_EQ(lastLine, "\r\x1b[K[--------------------] 1/3  kalan --:--  siparis");
        EXPECT_EQ(drawn.find('\n'), std::string::npos);
    }
    EXPECT_EQ(terminal.str().back(), '\n');
}

TEST(Confirmation, AnswersAsTheOperatorTypesThem) {
    for (const char* yes : {"", "e", "E", "evet", "Evet", "EVET", " e ", "y", "yes\r"}) EXPECT_TRUE(isYesAnswer(yes)) << yes;
    for (const char* no : {"h", "H", "hayır", "n", "no", "x", "ee"}) EXPECT_FALSE(isYesAnswer(no)) << no;
}

struct TerminalFixture {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    Console console{in, out, err};

    explicit TerminalFixture(std::string typed, bool terminal) : in(std::move(typed)) {
        console.inputIsTerminal = terminal;
    }
};

TEST(Confirmation, OptionsAnswerBeforeAnyoneIsAsked) {
    TerminalFixture f("", false);
    TerminalOperator yes({}, Answers{true, false}, f.console, nullptr);
    EXPECT_TRUE(yes.confirm(kConfirmCheck));
    EXPECT_TRUE(yes.confirm(kConfirmAnalyze));
    TerminalOperator noAnalyze({}, Answers{true, true}, f.console, nullptr);
    EXPECT_TRUE(noAnalyze.confirm(kConfirmOptimize));
    EXPECT_FALSE(noAnalyze.confirm(kConfirmAnalyze));
    EXPECT_EQ(f.err.str(), "");
}

TEST(Confirmation, AskedOnTheTerminalWithEvetAsTheDefault) {
    TerminalFixture f("h\n\n", true);
    TerminalOperator op({}, Answers{}, f.console, nullptr);
    EXPECT_FALSE(op.confirm(kConfirmOptimize));
    EXPECT_TRUE(op.confirm(kConfirmAnalyze));
    EXPECT_FALSE(op.confirm(kConfirmCheck)) << "end of input is not a Yes";
    EXPECT_THAT(f.err.str(), HasSubstr("Veritabanı optimize edilsin mi ? (E/h) "));
    EXPECT_THAT(f.err.str(), HasSubstr("Veritabanı Analiz edilsin mi ? (E/h) "));
}

TEST(Confirmation, WithoutATerminalItRefusesInsteadOfWaiting) {
    TerminalFixture f("e\n", false);
    TerminalOperator op({}, Answers{}, f.console, nullptr);
    try {
        op.confirm(kConfirmCheck);
        FAIL() << "no terminal, no --yes";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("--yes"));
    }
}

TEST(TerminalOperator, PrintsTablesAndCompletionAsTheyComeAndNoProgressWithoutATerminal) {
    TerminalFixture f("", false);
    TerminalOperator op({}, Answers{true, false}, f.console, &f.out);
    op.showProgress();
    op.setProgressMaximum(1);
    op.setProgressPosition(1);
    op.tableStarted(0, 1, "a");
    op.tableFinished(healthyTable("a"));
    op.hideProgress();
    op.showMessage("Kontrol Başarılı.");
    EXPECT_EQ(f.out.str(), "[ok] a (check)\n    check: status: OK\nKontrol Başarılı.\n");
    EXPECT_EQ(f.err.str(), "");
}

TEST(TerminalOperator, DrawsTheProgressLineOnATerminalAndErasesItForOutput) {
    TerminalFixture f("", false);
    f.console.errorIsTerminal = true;
    f.console.outputIsTerminal = true;
    TerminalOperator op({}, Answers{true, false}, f.console, &f.out);
    op.showProgress();
    op.setProgressMaximum(2);
    EXPECT_THAT(f.err.str(), HasSubstr("0/2"));
    op.setProgressPosition(1);
    op.tableStarted(0, 2, "siparis");
    const auto before = f.err.str().size();
    op.tableFinished(healthyTable("siparis"));
    EXPECT_EQ(f.err.str().substr(before, 4), "\r\x1b[K") << "the line is erased before the table is printed";
    op.hideProgress();
    EXPECT_EQ(f.err.str().substr(f.err.str().size() - 4), "\r\x1b[K");
}

TEST(PasswordFile, FirstLineWithoutItsLineEnding) {
    const auto folder = std::filesystem::temp_directory_path() / ("zrk-cli-pw-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto file = folder / "parola";
    for (const auto& [content, expected] : std::vector<std::pair<std::string, std::string>>{
             {"gizli\n", "gizli"}, {"gizli\r\nikinci\n", "gizli"}, {"şifre ğ", "şifre ğ"}, {"", ""}, {"\n", ""}}) {
        std::ofstream(file, std::ios::binary) << content;
        EXPECT_EQ(readPasswordFile(file), expected);
    }
    std::filesystem::remove_all(folder);
    try {
        readPasswordFile(file);
        FAIL() << "a missing file must fail";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr(file.string()));
    }
}

}  // namespace
}  // namespace zrk::cli
