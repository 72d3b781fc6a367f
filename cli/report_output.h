#pragma once
// The result of a run: text per table as each finishes, or one JSON document
// at the end that is complete also when the run was interrupted or failed.

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/options.h"
#include "maintenance/report.h"

namespace zrk::cli {

using Json = nlohmann::ordered_json;
using WallClock = std::chrono::system_clock;

// Everything the JSON document of a run tells.
struct RunRecord {
    Command command = Command::Check;
    std::string database;
    std::string host;
    bool allDatabases = false;  // --all-databases: named by what the server lists, never by DB_NAME
    std::string serverVersion;  // empty when no connection was made
    WallClock::time_point started{};
    WallClock::time_point finished{};
    std::vector<PassReport> passes;  // every pass that ran, a failed one with the tables it finished
    bool interrupted = false;
    std::optional<std::string> error;
    // Every database the run was to work on, when there are several.
    std::vector<std::string> databases;
    struct DatabaseError {
        std::string database;
        std::string message;
    };
    // The databases whose work ended on an error (unreachable, a statement refused).
    std::vector<DatabaseError> databaseErrors;
};

// "[outcome] database.table (verbs)"; for a table that did not simply end
// well, one indented line per result row ("verb: type: text") and per refused
// statement ("verb: message"), or for one not done the reason why. Names and
// server texts are printable().
void printTableText(std::ostream& out, const std::string& database, const TableReport& table);

// "[damaged] database.table: explanation" on one line.
std::string problemLine(const std::string& database, const TableReport& table);

// For a table that ended well and lost no rows, nothing; otherwise
// "[outcome] database.table: explanation; yedek: ...; satır sayısı: X -> Y"
// on one line (problemLine for a problem table).
std::optional<std::string> attentionLine(const std::string& database, const TableReport& table);

// The run on one line, for a journal: "özet: check, 37 tablo: ok 36, repaired 1,
// ...; çıkış 0", with what stopped or failed it.
std::string runSummaryLine(const RunRecord& run, int exitCode);

// The pass's completion message with its names qualified and printable.
std::string passSummaryText(const PassReport& pass);

// {name, statements: [{verb, statement, rows: [{type, text}], error}], outcome, problem,
// rows_before, rows_after, backup, no_backup} with `problem` null for a table
// that ended well and `error` null unless the server refused the statement.
Json tableJson(const TableReport& table);

// {operation, database, tables, interrupted, summary: {tables, listed, ok,
// repaired, problem, damaged, not_checked, problems, message}}: the members
// before the tables, and those after them.
Json passJson(const PassReport& pass);
Json passHeadJson(Operation operation, const std::string& database);
Json passTailJson(const PassReport& pass);

// {operation, database, host, version, started, passes: [...],
// server_version, finished, duration_s, interrupted, error}: passes is empty
// when the question was answered No; optimize then analyze for "optimize".
// With several databases "database" is null, "databases" lists them and
// "database_errors" [{database, error}] those that could not be finished.
// The members before the passes, and those after them.
Json runJson(const RunRecord& run);
Json runHeadJson(const RunRecord& run);
Json runTailJson(const RunRecord& run);

// This program's version.
const char* programVersion();

// "2026-05-01T03:30:00Z".
std::string isoTime(WallClock::time_point time);

// Indented, with any invalid UTF-8 replaced rather than failing the run.
std::string jsonText(const Json& document);

class JsonStream;

// Where the results go as they come.
class ReportWriter {
public:
    // `jsonCopy`: the run's JSON document is also written there, whatever the format.
    ReportWriter(Format format, bool quiet, std::ostream& out, std::ostream& err, std::ostream* jsonCopy = nullptr);
    ~ReportWriter();
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    // A pass of `operation` on `database` begins.
    void passStarted(const RunRecord& run, Operation operation, const std::string& database);
    // Text: the table's lines on stdout, flushed at once; JSON: the table's
    // entry. In either format a problem table also gets one line on stderr.
    void tableFinished(const std::string& database, const TableReport& table);
    // The pass has ended, or `failed` on an error after its tables were
    // listed. Text: the summary of a pass that did not fail; with --quiet
    // only when something happened.
    void passFinished(const PassReport& pass, bool failed = false);
    // The pass ended on an error before its tables were listed.
    void passAbandoned();
    // JSON: the rest of the document.
    void runFinished(const RunRecord& run);

private:
    Format format_;
    bool quiet_;
    std::ostream& out_;
    std::ostream& err_;
    std::unique_ptr<JsonStream> json_;
    std::unique_ptr<JsonStream> jsonCopy_;
};

}  // namespace zrk::cli
