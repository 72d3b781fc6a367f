#include "maintenance/repair.h"

#include <algorithm>
#include <regex>
#include <stdexcept>

#include "maintenance/row_loss.h"
#include "maintenance/server_folder.h"
#include "maintenance/table_statements.h"
#include "text/ascii.h"

namespace zrk {
namespace {

bool isFileEngine(const std::string& engine) {
    return text::equalsIgnoringAsciiCase(engine, "MyISAM") || text::equalsIgnoringAsciiCase(engine, "Aria");
}

// Closes the query however the reading ends.
struct ClosingQuery {
    Query& query;
    ~ClosingQuery() {
        try {
            query.close();
        } catch (...) {
            // The error already on its way matters more.
        }
    }
};

struct TableOnServer {
    std::string engine;
    TableFiles files;
};

// The engine from the table definition alone: opening the table would let the
// server's automatic recovery rewrite its files before they are copied.
TableOnServer askServer(Query& query, const std::string& table) {
    query.setSql(
        "SELECT TABLE_NAME, ENGINE, CAST(CONVERT(TABLE_SCHEMA USING filename) AS BINARY), "
        "CAST(CONVERT(TABLE_NAME USING filename) AS BINARY), @@datadir, @@hostname "
        "FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = " +
        utf8Literal(table));
    ClosingQuery closing{query};
    query.open();
    for (; !query.eof(); query.next()) {
        if (query.field(0) != table) continue;  // a name that differs only in case
        return {query.field(1), {query.field(4), query.field(5), query.field(2), query.field(3)}};
    }
    throw std::runtime_error("sunucu tabloyu information_schema.TABLES içinde göstermiyor");
}

struct CopyResult {
    bool tried = false;   // the table's files are MyISAM or Aria files (or the engine is unknown)
    bool copied = false;
    bool repairedByServer = false;  // the server's own recovery reached the table before the copy
    std::string fileStem;  // the table's file name in the copy's folder, without extension
};

// Whether the check that found the damage left the table marked crashed: it
// does when it opened the table and found it corrupt. A table it could not
// open (a file missing) or asks to have upgraded (files of an old server, rows
// in the wrong partition) carries no mark, and none is to be looked for.
bool checkMarkedCrashed(const std::vector<ResultRow>& checkRows) {
    bool corrupt = false;
    for (const ResultRow& row : checkRows) {
        if (!isAnyError(row)) continue;
        const auto says = [&row](const char* part) { return row.text.find(part) != std::string::npos; };
        if (says("not found (Errcode") || says("Can't find file") || says("Can't open file") ||
            says("Upgrade required"))
            return false;
        corrupt = corrupt || row.text == "Corrupt" || says("is marked as crashed");
    }
    return corrupt;
}

CopyResult copyBeforeRepair(TableReport& report, const TableWork& work, const std::string& table,
                            const std::vector<ResultRow>& checkRows) {
    if (work.options.backup == nullptr) {
        report.noBackup = "yedek klasörü verilmedi";
        return {true, false};
    }
    CopyResult result{true, false};
    try {
        TableOnServer found = askServer(work.query, table);
        if (!isFileEngine(found.engine)) return {};  // other engines keep their data elsewhere: no copy
        found.files.serverHere = requireServerWorksIn(work.connection.serverLocation(), found.files.serverDataDir);
        found.files.crashMarkExpected = checkMarkedCrashed(checkRows);
        // Closed, the files are no longer written; the private server is ours alone.
        // No lock holds a crashed table still: FLUSH TABLES ... FOR EXPORT, WITH
        // READ LOCK and LOCK TABLES all open it, and opening a crashed table
        // starts the server's automatic recovery. The copy itself tells
        // whether someone reached the table first (NotTheOriginal).
        work.query.setSql(std::string(work.options.noWriteToBinlog ? "FLUSH NO_WRITE_TO_BINLOG TABLES "
                                                                   : "FLUSH TABLES ") +
                          quoteIdentifier(table));
        work.query.execute();
        report.backup = work.options.backup->copy(found.files);
        result.copied = true;
        result.fileStem = found.files.fileStem;
    } catch (const NotTheOriginal& error) {
        report.noBackup = error.what();
        result.repairedByServer = error.repairedByServer;
    } catch (const std::exception& error) {
        report.noBackup = error.what();
    }
    return result;
}

// What to do about an engine that cannot repair, beside the server's own note.
std::string withRepairAdvice(std::string problem, const std::string& table) {
    if (problem.find("doesn't support repair") == std::string::npos) return problem;
    return problem + " (bu motor onarım yapmaz: tabloyu ALTER TABLE " + quoteIdentifier(table) +
           " FORCE ile yeniden kurun ya da döküp yeniden yükleyin)";
}

std::vector<ResultRow> repair(TableReport& report, const TableWork& work, const std::string& table,
                              const char* option) {
    return runStatement(report, work, "repair", statementFor("repair", work.options, table) + option, Cut::Never);
}

// After a repair: the pass's own check, but never one that skips the table.
std::vector<ResultRow> checkAgain(TableReport& report, const TableWork& work, const std::string& table) {
    const bool extended = work.options.checkLevel == CheckLevel::Extended;
    return runStatement(report, work, "check", "check table " + quoteIdentifier(table) + (extended ? " EXTENDED" : ""),
                        Cut::Never);
}

bool clean(const std::vector<ResultRow>& checkRows) { return !failed(checkRows); }

bool namesIndexFile(const std::string& text) {
    return text.find(".MYI'") != std::string::npos || text.find(".MAI'") != std::string::npos;
}

}  // namespace

bool indexFileMissing(const ResultRow& row) {
    if (!isAnyError(row) || !namesIndexFile(row.text)) return false;
    if (row.text.find("Can't find file") != std::string::npos) return true;
    // "(errno: 2 ...)" or "Got error '130 ...'": not found, no access, not a table file.
    static const std::regex number(R"((?:errno: |Got error '?)(\d+))");
    std::smatch match;
    if (!std::regex_search(row.text, match, number)) return false;
    const std::string code = match[1];
    return code == "2" || code == "13" || code == "130";
}

bool indexFileUnreadable(const ResultRow& row) {
    return indexFileMissing(row) || (isAnyError(row) && row.text.rfind("Incorrect file format", 0) == 0);
}

std::optional<RowCount> rowsChanged(const ResultRow& row) {
    static const std::regex changed(R"(Number of rows changed from (\d+) to (\d+))");
    std::smatch match;
    if (!std::regex_search(row.text, match, changed)) return std::nullopt;
    try {
        return RowCount{std::stoull(match[1]), std::stoull(match[2])};
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
}

namespace {

// What the copy's note says of the repair after it.
std::string verdictText(const TableReport& report) {
    std::string verdict = report.outcome == Outcome::Repaired ? "onarıldı" : "onarılamadı: " + report.problem;
    if (const std::string rows = rowLossText(report); !rows.empty()) verdict += "; " + rows;
    return verdict;
}

void repairFromCopy(TableReport& report, const TableWork& work, const std::string& table,
                    const std::vector<ResultRow>& checkRows, const CopyResult& copy) {
    // After a stop request no new statement starts for the table: what was
    // found so far is what the report says.
    const auto stopRequested = [&work] { return work.stop != nullptr && work.stop->requested(); };
    if (copy.repairedByServer) {
        // Repaired already, from files no one copied: what the table holds now
        // is said, and the table needs the operator's eyes, whatever it holds.
        const std::vector<ResultRow> verdict = checkAgain(report, work, table);
        setProblem(report, Outcome::Problem,
                   report.noBackup + (clean(verdict) ? std::string() : "; tablo hâlâ hatalı: " + explanation(verdict)));
        return;
    }
    if (copy.tried && !copy.copied &&
        (work.options.repairOnlyWithCopy || (work.op != nullptr && !work.op->repairWithoutCopy(table, report.noBackup)))) {
        setProblem(report, Outcome::Problem, "yedek alınamadı, onarılmadı: " + report.noBackup);
        return;
    }
    if (stopRequested()) {
        setProblem(report, Outcome::Damaged, explanation(checkRows) + kNotRepairedOnStop);
        return;
    }
    // Only with the original files kept may the repair go further than a plain one.
    const bool escalate = copy.copied;
    const bool usedFrm = escalate && std::any_of(checkRows.begin(), checkRows.end(), indexFileUnreadable);
    std::vector<ResultRow> repairRows = repair(report, work, table, usedFrm ? " USE_FRM" : "");
    if (escalate && !usedFrm && !stopRequested() &&
        std::any_of(repairRows.begin(), repairRows.end(), indexFileUnreadable)) {
        repairRows = repair(report, work, table, " USE_FRM");
    }
    const auto judgeRows = [&] {
        judgeRowLoss(report, copy.copied ? std::optional(readCopiedFiles(report.backup, copy.fileStem)) : std::nullopt);
    };
    if (stopRequested()) {
        judgeRows();
        setProblem(report, Outcome::Problem,
                   "onarım yapıldı, durdurma isteğiyle yeniden kontrol edilmedi (onarımın sonucu: " +
                       explanation(repairRows) + ")");
        return;
    }
    std::vector<ResultRow> verdict = checkAgain(report, work, table);
    bool extendedSkipped = false;
    if (escalate && !clean(verdict)) {
        if (stopRequested()) {
            extendedSkipped = true;
        } else {
            repairRows = repair(report, work, table, " EXTENDED");
            verdict = checkAgain(report, work, table);
        }
    }
    judgeRows();
    if (clean(verdict)) {
        report.outcome = Outcome::Repaired;
    } else if (const std::string* status = lastStatus(repairRows); status == nullptr || *status != "OK") {
        setProblem(report, Outcome::Problem, withRepairAdvice(explanation(repairRows), table));
    } else {
        setProblem(report, Outcome::Problem,
                   "onarımdan sonra da hatalı: " + explanation(verdict) +
                       (extendedSkipped ? " (durdurma isteğiyle EXTENDED onarım yapılmadı)" : ""));
    }
}

}  // namespace

void repairTable(TableReport& report, const TableWork& work, const std::string& table,
                 const std::vector<ResultRow>& checkRows) {
    const CopyResult copy = copyBeforeRepair(report, work, table, checkRows);
    repairFromCopy(report, work, table, checkRows, copy);
    if (copy.copied) work.options.backup->noteVerdict(report.backup, copy.fileStem, verdictText(report));
}

}  // namespace zrk
