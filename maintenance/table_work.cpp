// The per-table work of the passes: the statements sent for one table and how
// their result rows decide the table's outcome.

#include <algorithm>
#include <exception>
#include <optional>

#include "maintenance/passes.h"
#include "text/ascii.h"

namespace zrk {
namespace {

bool isAnyError(const ResultRow& row) { return text::equalsIgnoringAsciiCase(row.type, "error"); }
// The check's verdict "table in error": the server's exact lower-case type.
// "Error" rows mean the check itself could not run.
bool isTableError(const ResultRow& row) { return row.type == "error"; }

// The text of the last "status" row, or nullptr when the server sent none.
const std::string* lastStatus(const std::vector<ResultRow>& rows) {
    const auto it = std::find_if(rows.rbegin(), rows.rend(), [](const ResultRow& row) { return row.type == "status"; });
    return it == rows.rend() ? nullptr : &it->text;
}

// The row that best explains a failure: the first error, else the first note
// or warning, else the last status.
std::string explanation(const std::vector<ResultRow>& rows) {
    if (auto it = std::find_if(rows.begin(), rows.end(), isAnyError); it != rows.end()) return it->text;
    if (auto it = std::find_if(rows.begin(), rows.end(), [](const ResultRow& row) { return row.type != "status"; });
        it != rows.end())
        return it->text;
    if (const std::string* status = lastStatus(rows)) return *status;
    return "sunucu sonuç döndürmedi";
}

bool anyRow(const std::vector<ResultRow>& rows, bool (*test)(const ResultRow&)) {
    return std::any_of(rows.begin(), rows.end(), test);
}

// An error row, or a last status that says the statement did not do its work.
bool failed(const std::vector<ResultRow>& rows) {
    const std::string* status = lastStatus(rows);
    return anyRow(rows, isAnyError) ||
           (status != nullptr && *status != "OK" && *status != "Table is already up to date");
}

// Closes the query however the statement ends, so the next one starts clean.
class QueryCloser {
public:
    explicit QueryCloser(Query& query) : query_(query) {}
    ~QueryCloser() {
        try {
            query_.close();
        } catch (...) {
            // Closing never matters more than the error already on its way.
        }
    }
    QueryCloser(const QueryCloser&) = delete;
    QueryCloser& operator=(const QueryCloser&) = delete;

private:
    Query& query_;
};

enum class Cut { Allowed, Never };

// Sends `statement`, keeping it and its rows in the table's report before it
// runs, so that a failure still shows what was sent.
const std::vector<ResultRow>& runStatement(TableReport& report, const TableWork& work, const char* verb,
                                           std::string statement, Cut cut) {
    report.statements.push_back({verb, std::move(statement), {}});
    StatementResult& result = report.statements.back();
    std::optional<StopSwitch::CuttableStatement> cuttable;
    if (cut == Cut::Allowed) cuttable.emplace(work.stop, work.connection);
    work.query.setSql(result.statement);
    QueryCloser closer(work.query);
    work.query.open();
    for (; !work.query.eof(); work.query.next()) {
        // Msg_type first: a result without it must fail on that name.
        std::string type = work.query.fieldByName("msg_type");
        result.rows.push_back({std::move(type), work.query.fieldByName("msg_text")});
    }
    return result.rows;
}

const char* checkLevelSuffix(CheckLevel level) {
    switch (level) {
    case CheckLevel::Default: return "";
    case CheckLevel::Quick: return " QUICK";
    case CheckLevel::Fast: return " FAST";
    case CheckLevel::Medium: return " MEDIUM";
    case CheckLevel::Extended: return " EXTENDED";
    case CheckLevel::Changed: return " CHANGED";
    }
    return "";
}

// "repair table `t`", or with NO_WRITE_TO_BINLOG after the verb.
std::string statementFor(const char* verb, const PassOptions& options, const std::string& table) {
    std::string statement = verb;
    if (options.noWriteToBinlog) statement += " NO_WRITE_TO_BINLOG";
    return statement + " table " + quoteIdentifier(table);
}

void setProblem(TableReport& report, Outcome outcome, std::string problem) {
    report.outcome = outcome;
    report.problem = std::move(problem);
}

// What to do about an engine that cannot repair, beside the server's own note.
std::string withRepairAdvice(std::string problem, const std::string& table) {
    if (problem.find("doesn't support repair") == std::string::npos) return problem;
    return problem + " (bu motor onarım yapmaz: tabloyu ALTER TABLE " + quoteIdentifier(table) +
           " FORCE ile yeniden kurun ya da döküp yeniden yükleyin)";
}

void repairTable(TableReport& report, const TableWork& work, const std::string& table) {
    const auto& rows =
        runStatement(report, work, "repair", statementFor("repair", work.options, table), Cut::Never);
    const std::string* status = lastStatus(rows);
    if (status != nullptr && *status == "OK")
        report.outcome = Outcome::Repaired;
    else
        setProblem(report, Outcome::Problem, withRepairAdvice(explanation(rows), table));
}

void checkAndRepairTable(TableReport& report, const TableEntry& table, const TableWork& work,
                         const NameTable& nameTable) {
    const auto& rows = runStatement(report, work, "check",
                                    "check table " + quoteIdentifier(table.name) + checkLevelSuffix(work.options.checkLevel),
                                    Cut::Allowed);
    const bool inError = anyRow(rows, isTableError);
    const std::string* status = lastStatus(rows);
    const bool couldNotRun = anyRow(rows, isAnyError) || (status != nullptr && *status == "Operation failed");

    // A CHECK cut short by a stop request answers "error | Corrupt" on a
    // healthy table: that is not damage.
    if ((inError || couldNotRun) && work.stop != nullptr && work.stop->requested()) {
        setProblem(report, Outcome::NotChecked, "kontrol durdurma isteğiyle yarıda kesildi");
        return;
    }
    if (table.view) {
        if (inError || couldNotRun) setProblem(report, Outcome::Problem, "bozuk görünüm (view): " + explanation(rows));
        return;
    }
    if (inError) {
        if (work.options.checkOnly) {
            setProblem(report, Outcome::Damaged, explanation(rows));
            return;
        }
        if (nameTable) nameTable(table.name);
        repairTable(report, work, table.name);
        return;
    }
    if (couldNotRun) setProblem(report, Outcome::Problem, explanation(rows));
}

// Optimize and analyze: any error row, or a final status other than success.
// A view has nothing to optimize or analyze and is never counted as failed.
void wholeTableOperation(TableReport& report, const TableEntry& table, const TableWork& work, const char* verb,
                         const char* prefix, Cut cut) {
    const auto& rows = runStatement(report, work, verb, statementFor(prefix, work.options, table.name), cut);
    if (cut == Cut::Allowed && work.stop != nullptr && work.stop->requested() && failed(rows)) {
        setProblem(report, Outcome::NotChecked, "işlem durdurma isteğiyle yarıda kesildi");
        return;
    }
    if (!table.view && failed(rows)) setProblem(report, Outcome::Problem, explanation(rows));
}

}  // namespace

TableResult maintainTable(Operation operation, const TableEntry& table, const TableWork& work,
                          const NameTable& nameTable) {
    TableResult result;
    result.report.name = table.name;
    try {
        switch (operation) {
        case Operation::Check: checkAndRepairTable(result.report, table, work, nameTable); break;
        case Operation::Optimize:
            if (nameTable) nameTable(table.name);
            wholeTableOperation(result.report, table, work, "optimize", "OPTIMIZE", Cut::Never);
            break;
        case Operation::Analyze:
            if (nameTable) nameTable(table.name);
            wholeTableOperation(result.report, table, work, "analyze", "ANALYZE", Cut::Allowed);
            break;
        }
    } catch (const std::exception& error) {
        StatementResult* last = result.report.statements.empty() ? nullptr : &result.report.statements.back();
        if (last != nullptr) last->error = error.what();
        if (work.stop != nullptr && work.stop->requested()) {
            setProblem(result.report, Outcome::NotChecked, "durdurma isteğiyle yarıda kesildi: " + std::string(error.what()));
        } else {
            setProblem(result.report, Outcome::Problem, error.what());
            if (!work.options.force) result.failure = std::current_exception();
        }
    }
    result.stopped = work.stop != nullptr && work.stop->requested();
    return result;
}

}  // namespace zrk
