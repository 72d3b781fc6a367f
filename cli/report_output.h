#pragma once
// The result of a run: text per table as each finishes, or one JSON document
// at the end that is complete also when the run was interrupted or failed.

#include <chrono>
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

// The pass's completion message with its names qualified and printable.
std::string passSummaryText(const PassReport& pass);

// {name, statements: [{verb, statement, rows: [{type, text}], error}], outcome, problem,
// rows_before, rows_after, backup, no_backup} with `problem` null for a table
// that ended well and `error` null unless the server refused the statement.
Json tableJson(const TableReport& table);

// {operation, database, interrupted, tables, summary: {tables, listed, ok,
// repaired, problem, damaged, not_checked, problems, message}}.
Json passJson(const PassReport& pass);

// {operation, database, host, server_version, version, started, finished,
// duration_s, interrupted, error, passes: [...]}: passes is empty when the
// question was answered No; optimize then analyze for "optimize". With
// several databases "database" is null, "databases" lists them and
// "database_errors" [{database, error}] those that could not be finished.
Json runJson(const RunRecord& run);

// This program's version.
const char* programVersion();

// "2026-05-01T03:30:00Z".
std::string isoTime(WallClock::time_point time);

// Indented, with any invalid UTF-8 replaced rather than failing the run.
std::string jsonText(const Json& document);

// Where the results go as they come.
class ReportWriter {
public:
    ReportWriter(Format format, bool quiet, std::ostream& out, std::ostream& err)
        : format_(format), quiet_(quiet), out_(out), err_(err) {}

    // Text: the table's lines on stdout, flushed at once. In either format a
    // problem table also gets one line on stderr.
    void tableFinished(const std::string& database, const TableReport& table);
    // Text: the pass's summary; with --quiet only when something happened.
    void passFinished(const PassReport& pass);
    // JSON: the document.
    void runFinished(const RunRecord& run);

private:
    Format format_;
    bool quiet_;
    std::ostream& out_;
    std::ostream& err_;
};

}  // namespace zrk::cli
