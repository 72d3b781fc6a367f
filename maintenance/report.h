#pragma once
// The per-table record of what the server said during a pass.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zrk {

inline constexpr const char* kStoppedMessage = "İşlem durduruldu.";

enum class Operation { Check, Optimize, Analyze };

// One row of a maintenance statement's result: Msg_type and Msg_text.
struct ResultRow {
    std::string type;
    std::string text;
    bool operator==(const ResultRow&) const = default;
};

// One statement run for a table: its verb ("check", "repair", "optimize",
// "analyze"), the statement text sent, and every row it returned.
struct StatementResult {
    std::string verb;
    std::string statement;
    std::vector<ResultRow> rows;
    std::string error;  // the server's refusal, when the statement itself failed
    bool operator==(const StatementResult&) const = default;
};

enum class Outcome {
    Ok,          // nothing to do, or the operation succeeded
    Repaired,    // check found an error, and after the repair the check is clean
    Problem,     // see TableReport::problem
    Damaged,     // check found an error and repairing was not asked for
    NotChecked,  // the pass was stopped while the table's statement ran
};
inline constexpr std::size_t kOutcomeCount = 5;

// Ended well: nothing for the operator to look at.
constexpr bool isHealthy(Outcome outcome) { return outcome == Outcome::Ok; }
// Needs the operator's attention and makes a run fail.
constexpr bool isProblem(Outcome outcome) { return outcome == Outcome::Problem || outcome == Outcome::Damaged; }

// What a repair did to the table's rows, told from evidence: the copy's index
// header against its data file, and the repair's own messages.
enum class RowLoss {
    None,              // the repair changed no row count
    CounterCorrected,  // only the index's row counter was wrong: every row the data file held was kept
    Lost,              // rows the data file held were dropped: rowsBefore - rowsAfter of them
    Unknown,           // rows may have been dropped, and how many cannot be told
    Appeared,          // the data file held more rows than the counter: a write cut short left them there
    IndexRebuilt,      // the index was rebuilt from the table definition and every record of the data file read
};

struct TableReport {
    std::string name;
    std::vector<StatementResult> statements;
    Outcome outcome = Outcome::Ok;
    std::string problem;  // what explains a Problem, Damaged or NotChecked table

    // For a table the check pass set out to repair:
    std::optional<std::uint64_t> rowsBefore;  // from the server's "Number of rows changed from X to Y"
    std::optional<std::uint64_t> rowsAfter;
    std::string backup;    // the folder holding the copy of its files taken before the repair
    std::string noBackup;  // why no copy was kept, when one was due
    RowLoss rowLoss = RowLoss::None;
    std::string rowLossEvidence;  // the server's rows (and the copy's header) that show it
    std::string droppedRecords;   // for RowLoss::Appeared: the repair's words on records it dropped
    std::uint64_t rowsLost() const;  // rows really dropped: nonzero only for RowLoss::Lost
    bool repairedWithoutCopy() const { return outcome == Outcome::Repaired && !noBackup.empty(); }

    bool operator==(const TableReport&) const = default;
};

struct PassReport {
    Operation operation = Operation::Check;
    std::string database;
    // Every table worked on, in list order; without the healthy ones when the
    // pass was asked not to keep them (see PassOptions).
    std::vector<TableReport> tables;
    std::array<std::size_t, kOutcomeCount> counts{};  // tables per Outcome, kept or not
    std::size_t tablesListed = 0;
    bool interrupted = false;  // stopped before every table was done

    // Counts the table and keeps it unless it is healthy and `keepHealthy` is false.
    void add(TableReport table, bool keepHealthy = true);
    std::size_t count(Outcome outcome) const { return counts[static_cast<std::size_t>(outcome)]; }
    std::size_t tablesDone() const;      // every table reported, a statement cut short included
    std::size_t tablesFinished() const;  // tablesDone() but those a stop cut short (NotChecked)

    bool hasProblems() const;
    bool lostRows() const;  // some repair dropped rows, or may have (RowLoss::Lost or Unknown)
    // "Kontrol Başarılı." etc., or the summary of the problem tables; for a
    // stopped pass "İşlem durduruldu." with how far it came.
    std::string completionMessage() const;
};

const char* operationName(Operation operation);  // "check", "optimize", "analyze"
const char* outcomeName(Outcome outcome);        // "ok", "repaired", "problem", "damaged", "not_checked"
// "none", "counter_corrected", "lost", "unknown", "rows_appeared", "index_rebuilt"
const char* rowLossName(RowLoss rowLoss);
// The table's row loss in words, "" for RowLoss::None: "satır sayacı düzeltildi
// (4 -> 3), veri kaybı yok", "13414 satır kayboldu", "satır kaybı bilinmiyor: ...",
// "satır sayısı 6000'den 40693'e çıktı: ...", "dizin yeniden kuruldu, veri kaybı yok".
std::string rowLossText(const TableReport& table);

}  // namespace zrk
