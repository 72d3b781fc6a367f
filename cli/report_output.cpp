/*
 * Turns maintenance reports into the run's output: text lines per table, one-line notes for the
 * summary format and a journal, and the JSON members of a table, a pass and a run. ReportWriter
 * takes the run's events in order (pass started, each table finished, pass finished or abandoned,
 * run finished), hands each to a JsonStream when the format is JSON and to a second one when a
 * copy is wanted, and prints text itself. A problem table gets a stderr line in every format.
 * passJson and runJson build whole documents from the same head and tail pieces a stream can write
 * around its tables or passes.
 */
#include "cli/report_output.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <vector>

#include "cli/json_stream.h"
#include "cli/printable.h"
#include "platform/system.h"

#ifndef ZRK_VERSION
// Without a version given at build time, programVersion answers "unknown".
#define ZRK_VERSION "unknown"
#endif

namespace zrk::cli {
namespace {

// Worth a summary under --quiet when interrupted or when any finished table ended other than Ok:
// 10 tables done with 9 Ok gives true.
bool somethingHappened(const PassReport& pass) {
    return pass.interrupted || pass.tablesDone() != pass.count(Outcome::Ok);
}

// An empty text becomes JSON null, so a reader sees absence rather than "".
Json orNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

template <typename T>
Json valueOrNull(const std::optional<T>& value) {
    // An absent count becomes null; a present one its number.
    return value ? Json(*value) : Json(nullptr);
}

// What the repair did to the row count, the verdict on lost rows included.
std::optional<std::string> rowCountNote(const TableReport& table) {
    // Nothing to say when neither count is known and there is no loss verdict.
    if (!table.rowsBefore && !table.rowsAfter && table.rowLoss == RowLoss::None) return std::nullopt;
    // These texts give the counts themselves.
    if (table.rowLoss == RowLoss::CounterCorrected || table.rowLoss == RowLoss::Appeared)
        return printable(rowLossText(table));
    // An unknown count prints as "?": rowsBefore 120 with rowsAfter absent gives "satır sayısı:
    // 120 -> ?".
    const auto count = [](const std::optional<std::uint64_t>& rows) { return rows ? std::to_string(*rows) : "?"; };
    std::string note = "satır sayısı: " + count(table.rowsBefore) + " -> " + count(table.rowsAfter);
    // Any other verdict follows in parentheses, as in "satır sayısı: 120 -> 118 (...)".
    if (table.rowLoss != RowLoss::None) note += " (" + printable(rowLossText(table)) + ')';
    return note;
}

// Where the original files went, and what the repair did to the row count.
void printRepairNotes(std::ostream& out, const TableReport& table) {
    // Indented by four spaces, like the statement lines above them in printTableText.
    if (!table.backup.empty()) out << "    yedek: " << printable(table.backup) << '\n';
    if (!table.noBackup.empty()) out << "    yedek alınmadı: " << printable(table.noBackup) << '\n';
    if (const std::optional<std::string> rows = rowCountNote(table)) out << "    " << *rows << '\n';
}

}  // namespace

void printTableText(std::ostream& out, const std::string& database, const TableReport& table) {
    out << '[' << outcomeName(table.outcome) << "] " << qualifiedName(database, table.name) << " (";
    // The verbs of the table's statements, comma-separated; a table with no statements shows "()".
    for (std::size_t i = 0; i < table.statements.size(); ++i) out << (i > 0 ? ", " : "") << table.statements[i].verb;
    out << ")\n";
    // A table that ended well gets only its header line.
    if (table.outcome == Outcome::Ok) return;
    // What a statement cut short answered is no finding (a cut CHECK says
    // "Corrupt" of a healthy table): only why the table was not done.
    if (table.outcome == Outcome::NotChecked) {
        out << "    " << printable(table.problem) << '\n';
        return;
    }
    // For each statement in turn, its result rows first, then its error if the server refused it.
    for (const StatementResult& statement : table.statements) {
        for (const ResultRow& row : statement.rows)
            out << "    " << statement.verb << ": " << printable(row.type) << ": " << printable(row.text) << '\n';
        if (!statement.error.empty()) out << "    " << statement.verb << ": " << printable(statement.error) << '\n';
    }
    // The backup and row-count notes come after all statement lines.
    printRepairNotes(out, table);
}

// The same line goes to stderr for every problem table and is attentionLine's answer for one.
std::string problemLine(const std::string& database, const TableReport& table) {
    return std::string("[") + outcomeName(table.outcome) + "] " + qualifiedName(database, table.name) + ": " +
           printable(table.problem);
}

std::optional<std::string> attentionLine(const std::string& database, const TableReport& table) {
    if (isProblem(table.outcome)) return problemLine(database, table);
    // Ok with no loss verdict is silent; anything else (a repair, a loss verdict on an Ok table)
    // is described.
    if (table.outcome == Outcome::Ok && table.rowLoss == RowLoss::None) return std::nullopt;
    std::vector<std::string> notes;
    if (!table.problem.empty()) notes.push_back(printable(table.problem));
    if (!table.backup.empty()) notes.push_back("yedek: " + printable(table.backup));
    if (!table.noBackup.empty()) notes.push_back("yedek alınmadı: " + printable(table.noBackup));
    if (std::optional<std::string> rows = rowCountNote(table)) notes.push_back(std::move(*rows));
    std::string line = std::string("[") + outcomeName(table.outcome) + "] " + qualifiedName(database, table.name);
    // The first note follows ": ", the rest "; ", e.g. "[outcome] db.t: yedek: X; satır sayısı: 5
    // -> 5".
    for (std::size_t i = 0; i < notes.size(); ++i) line += (i == 0 ? ": " : "; ") + notes[i];
    return line;
}

std::string runSummaryLine(const RunRecord& run, int exitCode) {
    // Counts are indexed by each Outcome's numeric value, so the outcomes must run from 0 to
    // kOutcomeCount - 1.
    std::array<std::size_t, kOutcomeCount> counts{};
    std::size_t tables = 0;
    for (const PassReport& pass : run.passes) {
        for (std::size_t i = 0; i < kOutcomeCount; ++i) counts[i] += pass.count(static_cast<Outcome>(i));
        tables += pass.tablesDone();
    }
    std::string line = std::string("özet: ") + commandName(run.command);
    // With several databases their number is shown, otherwise the one database's name.
    if (run.allDatabases || run.databases.size() > 1)
        line += ", " + std::to_string(run.databases.size()) + " veritabanı";
    else
        line += ", " + printable(run.database);
    line += ", " + std::to_string(tables) + " tablo";
    for (std::size_t i = 0; i < kOutcomeCount; ++i)
        line += std::string(i == 0 ? ": " : ", ") + outcomeName(static_cast<Outcome>(i)) + " " + std::to_string(counts[i]);
    if (run.interrupted) line += "; kesildi";
    if (run.error) {
        // The first line of the error: the journal gets the rest from stderr.
        const std::string& error = *run.error;
        // find_first_of gives npos for a one-line error, and substr then keeps all of it.
        line += "; hata: " + printable(error.substr(0, error.find_first_of("\r\n")));
    }
    return line + "; çıkış " + std::to_string(exitCode);
}

std::string passSummaryText(const PassReport& pass) {
    // The core's message, built over names and explanations made printable.
    PassReport shown = pass;
    // The copy keeps the pass's counts but lists only tables worth naming: problems, rows lost or
    // of unknown fate, or a repair made without a copy.
    shown.tables.clear();
    for (const TableReport& table : pass.tables) {
        const bool lossToTell = table.rowLoss == RowLoss::Lost || table.rowLoss == RowLoss::Unknown;
        if (!isProblem(table.outcome) && !lossToTell && !table.repairedWithoutCopy()) continue;
        // Name qualified with the database, no statements; every text the message may quote is
        // passed through printable.
        TableReport named{qualifiedName(pass.database, table.name), {}, table.outcome, printable(table.problem)};
        named.rowsBefore = table.rowsBefore;
        named.rowsAfter = table.rowsAfter;
        named.rowLoss = table.rowLoss;
        named.rowLossEvidence = printable(table.rowLossEvidence);
        named.backup = printable(table.backup);
        named.noBackup = printable(table.noBackup);
        shown.tables.push_back(std::move(named));
    }
    return shown.completionMessage();
}

Json tableJson(const TableReport& table) {
    Json statements = Json::array();
    for (const StatementResult& statement : table.statements) {
        Json rows = Json::array();
        for (const ResultRow& row : statement.rows) rows.push_back({{"type", row.type}, {"text", row.text}});
        statements.push_back({{"verb", statement.verb},
                              {"statement", statement.statement},
                              {"rows", std::move(rows)},
                              {"error", orNull(statement.error)}});
    }
    // problem is null for an Ok table even when it carries text; rows_lost is given only with the
    // Lost verdict.
    return {{"name", table.name},
            {"statements", std::move(statements)},
            {"outcome", outcomeName(table.outcome)},
            {"problem", table.outcome == Outcome::Ok ? Json(nullptr) : orNull(table.problem)},
            {"rows_before", valueOrNull(table.rowsBefore)},
            {"rows_after", valueOrNull(table.rowsAfter)},
            {"row_loss", rowLossName(table.rowLoss)},
            {"rows_lost", table.rowLoss == RowLoss::Lost ? Json(table.rowsLost()) : Json(nullptr)},
            {"row_loss_evidence", orNull(table.rowLossEvidence)},
            {"backup", orNull(table.backup)},
            {"no_backup", orNull(table.noBackup)}};
}

Json passHeadJson(Operation operation, const std::string& database) {
    return {{"operation", operationName(operation)}, {"database", database}};
}

Json passTailJson(const PassReport& pass) {
    // tables counts those finished, listed those the pass found to do; they differ after an
    // interruption.
    Json summary = {{"tables", pass.tablesDone()}, {"listed", pass.tablesListed}};
    for (std::size_t i = 0; i < kOutcomeCount; ++i) {
        const auto outcome = static_cast<Outcome>(i);
        summary[outcomeName(outcome)] = pass.count(outcome);
    }
    // problems adds the Problem and Damaged counts.
    summary["problems"] = pass.count(Outcome::Problem) + pass.count(Outcome::Damaged);
    summary["message"] = pass.completionMessage();
    return {{"interrupted", pass.interrupted}, {"summary", std::move(summary)}};
}

Json passJson(const PassReport& pass) {
    Json tables = Json::array();
    for (const TableReport& table : pass.tables) tables.push_back(tableJson(table));
    // ordered_json keeps insertion order, so the head comes first, then tables, and update appends
    // the tail's members after them.
    Json document = passHeadJson(pass.operation, pass.database);
    document["tables"] = std::move(tables);
    document.update(passTailJson(pass));
    return document;
}

Json runHeadJson(const RunRecord& run) {
    // With several databases, database is null and runTailJson lists them instead.
    return {{"operation", commandName(run.command)},
            {"database", run.allDatabases || run.databases.size() > 1 ? Json(nullptr) : Json(run.database)},
            {"host", run.host},
            {"version", programVersion()},
            {"started", isoTime(run.started)}};
}

Json runTailJson(const RunRecord& run) {
    // The system clock can step back during a run, so a negative duration is clamped to 0.
    const std::chrono::duration<double> duration = run.finished - run.started;
    Json tail = {{"server_version", orNull(run.serverVersion)},
                 {"finished", isoTime(run.finished)},
                 {"duration_s", std::max(duration.count(), 0.0)},
                 {"interrupted", run.interrupted},
                 {"error", run.error ? Json(oneLine(*run.error)) : Json(nullptr)}};
    // databases and database_errors appear only when the run covered several databases.
    if (run.allDatabases || run.databases.size() > 1) {
        Json errors = Json::array();
        for (const RunRecord::DatabaseError& error : run.databaseErrors)
            errors.push_back({{"database", error.database}, {"error", oneLine(error.message)}});
        tail["databases"] = run.databases;
        tail["database_errors"] = std::move(errors);
    }
    return tail;
}

Json runJson(const RunRecord& run) {
    Json passes = Json::array();
    for (const PassReport& pass : run.passes) passes.push_back(passJson(pass));
    Json document = runHeadJson(run);
    document["passes"] = std::move(passes);
    document.update(runTailJson(run));
    return document;
}

const char* programVersion() { return ZRK_VERSION; }

// Whole seconds in UTC; the 32-byte buffer holds the 20-character result.
std::string isoTime(WallClock::time_point time) {
    const std::time_t seconds = WallClock::to_time_t(time);
    const std::tm utc = platform::universalTime(seconds);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string jsonText(const Json& document) {
    // Indent 2, non-ASCII kept as UTF-8, and invalid UTF-8 replaced instead of throwing.
    return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

ReportWriter::ReportWriter(Format format, bool quiet, std::ostream& out, std::ostream& err, std::ostream* jsonCopy)
    : format_(format), quiet_(quiet), out_(out), err_(err) {
    // The main stream exists only for JSON output; the copy is made in any format when a target is
    // given.
    if (format_ == Format::Json) json_ = std::make_unique<JsonStream>(out_);
    if (jsonCopy != nullptr) jsonCopy_ = std::make_unique<JsonStream>(*jsonCopy);
}

ReportWriter::~ReportWriter() = default;

void ReportWriter::passStarted(const RunRecord& run, Operation operation, const std::string& database) {
    if (json_) json_->passStarted(run, operation, database);
    if (jsonCopy_) jsonCopy_->passStarted(run, operation, database);
}

void ReportWriter::tableFinished(const std::string& database, const TableReport& table) {
    // Written and flushed first, so the stderr line does not wait on the other outputs.
    if (isProblem(table.outcome)) err_ << problemLine(database, table) << '\n' << std::flush;
    if (json_) json_->tableFinished(table);
    if (jsonCopy_) jsonCopy_->tableFinished(table);
    // Summary: a table needing attention gets one stdout line; a problem table has had its stderr
    // line only.
    if (format_ == Format::Summary && !isProblem(table.outcome)) {
        if (const auto line = attentionLine(database, table)) out_ << *line << '\n' << std::flush;
        return;
    }
    // Text prints every table, skipping Ok ones under --quiet; JSON writes nothing here.
    if (format_ != Format::Text || (quiet_ && table.outcome == Outcome::Ok)) return;
    printTableText(out_, database, table);
    out_ << std::flush;
}

void ReportWriter::passFinished(const PassReport& pass, bool failed) {
    if (json_) json_->passFinished(pass);
    if (jsonCopy_) jsonCopy_->passFinished(pass);
    // A failed pass gets no text summary; its tables were already printed as they finished.
    if (format_ != Format::Text || failed || (quiet_ && !somethingHappened(pass))) return;
    out_ << passSummaryText(pass) << '\n' << std::flush;
}

void ReportWriter::passAbandoned() {
    if (json_) json_->passAbandoned();
    if (jsonCopy_) jsonCopy_->passAbandoned();
}

void ReportWriter::runFinished(const RunRecord& run) {
    if (json_) json_->runFinished(run);
    if (jsonCopy_) jsonCopy_->runFinished(run);
}

}  // namespace zrk::cli
