// The per-table work of the passes: the statements sent for one table and how
// their result rows decide the table's outcome.

#include <algorithm>
#include <exception>

#include "maintenance/passes.h"
#include "maintenance/repair.h"
#include "maintenance/server_recovery.h"
#include "maintenance/table_statements.h"

namespace zrk {
namespace {

// What a CHECK reports only when it got far enough to see it. Cut short, a
// CHECK ends with a bare "error | Corrupt", which is no finding.
bool isFinding(const ResultRow& row) {
    return (isTableError(row) && row.text != "Corrupt") || indexFileMissing(row);
}

void judgeWholeTableRows(TableReport& report, const TableEntry& table, const TableWork& work,
                         const std::vector<ResultRow>& rows) {
    if (table.view || !failed(rows)) return;
    // A table found damaged as the statement opened it: either the server's
    // own recovery got it open, which only a statement that then ended well
    // shows, or the damage stays for a repair with a copy ("Düzelt").
    const bool damage = anyRow(rows, tellsOfDamage);
    if (damage && endedWell(rows)) {
        setProblem(report, Outcome::Problem, serverRecoveryText(rows, work.query, work.connection));
    } else if (damage) {
        setProblem(report, Outcome::Damaged, kRepairFirst);
    } else {
        setProblem(report, Outcome::Problem, explanation(rows));
    }
}

// What a check's rows decide: nothing, a problem, or a repair.
void judgeCheck(TableReport& report, const TableEntry& table, const TableWork& work, const NameTable& nameTable,
                const std::vector<ResultRow>& rows) {
    // A missing index file stops the check itself ("Error"), yet it is damage
    // that a repair from the table definition mends.
    const bool inError = anyRow(rows, isTableError) || anyRow(rows, indexFileMissing);
    const std::string* status = lastStatus(rows);
    const bool couldNotRun = anyRow(rows, isAnyError) || (status != nullptr && *status == "Operation failed");

    // A CHECK cut short by a stop request answers "error | Corrupt" on a
    // healthy table: that is not damage. One that had found damage before the
    // request is reported as found, and nothing more is sent for the table.
    const bool stopped = work.stop != nullptr && work.stop->requested();
    if (stopped && (inError || couldNotRun) && !anyRow(rows, isFinding)) {
        setProblem(report, Outcome::NotChecked, kCheckCutOnStop);
        return;
    }
    if (table.view) {
        if (inError || couldNotRun) setProblem(report, Outcome::Problem, "bozuk görünüm (view): " + explanation(rows));
        return;
    }
    if (inError) {
        if (work.options.checkOnly || stopped) {
            setProblem(report, Outcome::Damaged, explanation(rows) + (work.options.checkOnly ? "" : kNotRepairedOnStop));
            return;
        }
        if (nameTable) nameTable(table.name);
        repairTable(report, work, table.name, std::vector<ResultRow>(rows));
        return;
    }
    if (couldNotRun) setProblem(report, Outcome::Problem, explanation(rows));
}

void checkAndRepairTable(TableReport& report, const TableEntry& table, const TableWork& work,
                         const NameTable& nameTable) {
    judgeCheck(report, table, work, nameTable,
               runStatement(report, work, "check",
                            "check table " + quoteIdentifier(table.name) + checkLevelSuffix(work.options.checkLevel),
                            Cut::Allowed));
}

// What the rows of OPTIMIZE or ANALYZE decide.
void judgeWholeTable(TableReport& report, const TableEntry& table, const TableWork& work, Cut cut,
                     const std::vector<ResultRow>& rows) {
    if (cut == Cut::Allowed && work.stop != nullptr && work.stop->requested() && failed(rows)) {
        setProblem(report, Outcome::NotChecked, kOperationCutOnStop);
        return;
    }
    judgeWholeTableRows(report, table, work, rows);
}

// Optimize and analyze: any error row, or a final status other than success.
// A view has nothing to optimize or analyze and is never counted as failed.
void wholeTableOperation(TableReport& report, const TableEntry& table, const TableWork& work, const char* verb,
                         const char* prefix, Cut cut) {
    judgeWholeTable(report, table, work, cut,
                    runStatement(report, work, verb, statementFor(prefix, work.options, table.name), cut));
}

// Runs `body` on the table's report: an exception becomes the table's problem
// (or the pass's end), and a stop request its last word.
template <typename Body>
TableResult guardedTableWork(const TableEntry& table, const TableWork& work, Body&& body) {
    TableResult result;
    result.report.name = table.name;
    try {
        body(result.report);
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

}  // namespace

TableResult maintainTable(Operation operation, const TableEntry& table, const TableWork& work,
                          const NameTable& nameTable) {
    return guardedTableWork(table, work, [&](TableReport& report) {
        switch (operation) {
        case Operation::Check: checkAndRepairTable(report, table, work, nameTable); break;
        case Operation::Optimize:
            if (nameTable) nameTable(table.name);
            wholeTableOperation(report, table, work, "optimize", "OPTIMIZE", Cut::Never);
            break;
        case Operation::Analyze:
            if (nameTable) nameTable(table.name);
            wholeTableOperation(report, table, work, "analyze", "ANALYZE", Cut::Allowed);
            break;
        }
    });
}

TableResult judgeAnsweredTable(Operation operation, const TableEntry& table, const TableWork& work,
                               StatementResult answered, const NameTable& nameTable) {
    return guardedTableWork(table, work, [&](TableReport& report) {
        report.statements.push_back(std::move(answered));
        const std::vector<ResultRow>& rows = report.statements.back().rows;
        switch (operation) {
        case Operation::Check: judgeCheck(report, table, work, nameTable, rows); break;
        case Operation::Optimize: judgeWholeTable(report, table, work, Cut::Never, rows); break;
        case Operation::Analyze: judgeWholeTable(report, table, work, Cut::Allowed, rows); break;
        }
    });
}

}  // namespace zrk
