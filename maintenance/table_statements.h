#pragma once
// The statements the per-table work sends and how their result rows read;
// shared by the passes (table_work.cpp) and the repair (repair.cpp).

#include <string>
#include <vector>

#include "maintenance/passes.h"
#include "maintenance/report.h"

namespace zrk {

// `text` as a string literal that no character in it can break out of.
std::string utf8Literal(const std::string& text);

// Closes the query however the statement ends, so the next one starts clean.
class QueryCloser {
public:
    explicit QueryCloser(Query& query) : query_(query) {}
    ~QueryCloser();
    QueryCloser(const QueryCloser&) = delete;
    QueryCloser& operator=(const QueryCloser&) = delete;

private:
    Query& query_;
};

// Any error row, whatever its case.
bool isAnyError(const ResultRow& row);
// The check's verdict "table in error": the server's exact lower-case type.
// "Error" rows mean the check itself could not run.
bool isTableError(const ResultRow& row);
bool anyRow(const std::vector<ResultRow>& rows, bool (*test)(const ResultRow&));

// The text of the last "status" row, or nullptr when the server sent none.
const std::string* lastStatus(const std::vector<ResultRow>& rows);
// The row that best explains a failure: the first error, else the first note
// or warning, else the last status.
std::string explanation(const std::vector<ResultRow>& rows);
// An error row, or a last status that says the statement did not do its work.
bool failed(const std::vector<ResultRow>& rows);

// Whether a message is one the server gives when its automatic recovery
// (myisam_recover_options, aria_recover_options) checks or repairs a table
// that a statement opened: "marked as crashed", "Number of rows changed"...
bool tellsOfServerRecovery(const std::string& text);
// The file the server's recovery kept of a data file it rewrote, from its
// "Making backup of data file ./db/t.MYD with extension '-261213103511.BAK'":
// "db/t.MYD-261213103511.BAK", in the server's data folder. Empty for any other text.
std::string serverBackupNamedBy(const std::string& text);

void setProblem(TableReport& report, Outcome outcome, std::string problem);
// Added to what a check found when a stop request came before the repair.
inline constexpr const char* kNotRepairedOnStop = " (durdurma isteğiyle onarılmadı)";

// What a table whose statement a stop request cut short is reported with.
inline constexpr const char* kCheckCutOnStop = "kontrol durdurma isteğiyle yarıda kesildi";
inline constexpr const char* kOperationCutOnStop = "işlem durdurma isteğiyle yarıda kesildi";

// Whether a stop request may cut the statement short (CHECK and ANALYZE may).
enum class Cut { Allowed, Never };

// Sends `statement`, keeping it and its rows in the table's report before it
// runs, so that a failure still shows what was sent.
const std::vector<ResultRow>& runStatement(TableReport& report, const TableWork& work, const char* verb,
                                           std::string statement, Cut cut);

// " QUICK", " EXTENDED" ... or nothing for the server's default.
const char* checkLevelSuffix(CheckLevel level);
// "repair table `t`", or with NO_WRITE_TO_BINLOG after the verb.
std::string statementFor(const char* verb, const PassOptions& options, const std::string& table);

}  // namespace zrk
