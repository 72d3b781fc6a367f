/*
 * Builds the statements sent for one table and reads their result rows. runStatement records each
 * statement in the table's report before sending it, then collects one msg_type/msg_text pair per
 * row. failed, explanation and lastStatus judge those rows, while utf8Literal, statementFor and
 * checkLevelSuffix only assemble SQL text.
 */
#include "maintenance/table_statements.h"

#include <algorithm>
#include <optional>
#include <regex>

#include "text/ascii.h"

namespace zrk {
// Nothing may escape here, because a destructor that throws while another exception is unwinding
// ends the program.
QueryCloser::~QueryCloser() {
    try {
        query_.close();
    } catch (...) {
        // Closing never matters more than the error already on its way.
    }
}

// Each byte becomes two hex digits, high nibble first, so the literal holds only 0-9 and A-F. For
// example, "a'" (bytes 0x61, 0x27) gives _utf8mb4 X'6127'.
std::string utf8Literal(const std::string& text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string literal = "_utf8mb4 X'";
    for (unsigned char c : text) {
        literal += digits[c >> 4];
        literal += digits[c & 0x0f];
    }
    return literal + "'";
}

bool isAnyError(const ResultRow& row) { return text::equalsIgnoringAsciiCase(row.type, "error"); }
bool isTableError(const ResultRow& row) { return row.type == "error"; }

bool anyRow(const std::vector<ResultRow>& rows, bool (*test)(const ResultRow&)) {
    return std::any_of(rows.begin(), rows.end(), test);
}

// Searches from the end, so the last status row wins. The pointer points into rows and is valid
// only while that vector is unchanged.
const std::string* lastStatus(const std::vector<ResultRow>& rows) {
    const auto it = std::find_if(rows.rbegin(), rows.rend(), [](const ResultRow& row) { return row.type == "status"; });
    return it == rows.rend() ? nullptr : &it->text;
}

// Checks are made in this order: an error row of any case, then any row that is not a status, then
// the last status. The fixed text is returned only when rows is empty.
std::string explanation(const std::vector<ResultRow>& rows) {
    if (auto it = std::find_if(rows.begin(), rows.end(), isAnyError); it != rows.end()) return it->text;
    if (auto it = std::find_if(rows.begin(), rows.end(), [](const ResultRow& row) { return row.type != "status"; });
        it != rows.end())
        return it->text;
    if (const std::string* status = lastStatus(rows)) return *status;
    return "sunucu sonuç döndürmedi";
}

// Having no status row is not a failure by itself. For example, {note, status "OK"} passes, while
// {status "Operation failed"} or any "Error" or "error" row fails.
bool failed(const std::vector<ResultRow>& rows) {
    const std::string* status = lastStatus(rows);
    return anyRow(rows, isAnyError) ||
           (status != nullptr && *status != "OK" && *status != "Table is already up to date");
}

bool tellsOfServerRecovery(const std::string& text) {
    for (const char* sign : {"closed the table properly", "marked as crashed", "Number of rows changed", "Checking table",
                             "Recovering table", "Found "})
        if (text.find(sign) != std::string::npos) return true;
    return false;
}

// The pattern is compiled once and shared by all calls. regex_search uses the first match found in
// the text.
std::string serverBackupNamedBy(const std::string& text) {
    static const std::regex backup(R"(Making backup of data file (?:\./)?(.+) with extension '([^']+)')");
    std::smatch match;
    if (!std::regex_search(text, match, backup)) return {};
    return match[1].str() + match[2].str();
}

void setProblem(TableReport& report, Outcome outcome, std::string problem) {
    report.outcome = outcome;
    report.problem = std::move(problem);
}

const std::vector<ResultRow>& runStatement(TableReport& report, const TableWork& work, const char* verb,
                                           std::string statement, Cut cut) {
    // The entry is pushed before the query opens, so a throw from open or from fetching still
    // leaves the statement in the report. `result` stays valid because nothing else is pushed into
    // report.statements until this returns.
    report.statements.push_back({verb, std::move(statement), {}});
    StatementResult& result = report.statements.back();
    std::optional<StopSwitch::CuttableStatement> cuttable;
    if (cut == Cut::Allowed) cuttable.emplace(work.stop, work.connection);
    work.query.setSql(result.statement);
    // Declared before open, so the query is closed on every exit, including a throw while rows are
    // read.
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

// For example, verb "OPTIMIZE" with noWriteToBinlog set gives "OPTIMIZE NO_WRITE_TO_BINLOG table "
// followed by the quoted name.
std::string statementFor(const char* verb, const PassOptions& options, const std::string& table) {
    std::string statement = verb;
    if (options.noWriteToBinlog) statement += " NO_WRITE_TO_BINLOG";
    return statement + " table " + quoteIdentifier(table);
}

}  // namespace zrk
