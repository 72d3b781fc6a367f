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

void checkAndRepairTable(TableReport& report, const TableEntry& table, const TableWork& work,
                         const NameTable& nameTable) {
    const auto& rows = runStatement(report, work, "check",
                                    "check table " + quoteIdentifier(table.name) + checkLevelSuffix(work.options.checkLevel),
                                    Cut::Allowed);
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
        setProblem(report, Outcome::NotChecked, "kontrol durdurma isteğiyle yarıda kesildi");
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

// Optimize and analyze: any error row, or a final status other than success.
// A view has nothing to optimize or analyze and is never counted as failed.
void wholeTableOperation(TableReport& report, const TableEntry& table, const TableWork& work, const char* verb,
                         const char* prefix, Cut cut) {
    const auto& rows = runStatement(report, work, verb, statementFor(prefix, work.options, table.name), cut);
    if (cut == Cut::Allowed && work.stop != nullptr && work.stop->requested() && failed(rows)) {
        setProblem(report, Outcome::NotChecked, "işlem durdurma isteğiyle yarıda kesildi");
        return;
    }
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
