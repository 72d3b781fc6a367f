#pragma once
// The connection test and the maintenance passes over every table of a database.
//
// Each pass connects afresh from the operator's fields, lists the tables with
// "show full tables", and works through them one at a time, yielding to the
// window once per table. Errors that end a pass (connecting, listing, a
// statement the server rejects) propagate as std::runtime_error for the
// caller's error display; once tables were listed, as a PassFailure that also
// carries the tables done before it.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/connection.h"
#include "maintenance/operator.h"
#include "maintenance/report.h"
#include "maintenance/stop_switch.h"
#include "maintenance/table_backup.h"

namespace zrk {

inline constexpr const char* kConnectionOk = "Bağlantı Başarılı";
inline constexpr const char* kConnectionFailed = "Bağlantı Hatası !!!";
inline constexpr const char* kConfirmCheck = "Veritabanı kontrol edilsin mi ?";
inline constexpr const char* kConfirmOptimize = "Veritabanı optimize edilsin mi ?";
inline constexpr const char* kConfirmAnalyze = "Veritabanı Analiz edilsin mi ?";
// Added to the error of a pass on a protocol whose database does not speak MySQL.
inline constexpr const char* kConnectionTestOnly = "Bu protokolde yalnız bağlantı testi yapılabilir.";
// Put before each table name appended to the status line.
inline constexpr const char* kStatusSeparator = " - ";

// `name` in backticks, with every backtick inside it doubled.
std::string quoteIdentifier(std::string_view name);

// A table as the server lists it: views can be checked, not repaired,
// optimized or analyzed.
struct TableEntry {
    std::string name;
    bool view = false;
    bool operator==(const TableEntry&) const = default;
};

// Closes, copies the settings in, and connects; connection errors propagate.
// A stop request abandons the attempt where the connection allows it.
void configureAndConnect(Connection& connection, const ConnectionSettings& settings, StopSwitch* stop = nullptr);
std::vector<TableEntry> fetchTableList(Query& query);

// Lists the tables a pass works on, on the pass's own connection.
using TableLister = std::function<std::vector<TableEntry>(Query& query, const Connection& connection)>;

// The server's CHECK TABLE options.
enum class CheckLevel { Default, Quick, Fast, Medium, Extended, Changed };

// How a pass treats its tables. The defaults are the dialog's.
struct PassOptions {
    bool checkOnly = false;        // a table in error is reported damaged, never repaired
    bool force = false;            // a statement refused for one table makes it a problem; the pass goes on
    CheckLevel checkLevel = CheckLevel::Default;
    bool noWriteToBinlog = false;  // REPAIR, OPTIMIZE, ANALYZE and the FLUSH before a copy are not replayed on replicas
    bool keepHealthyTables = true; // false: tables that ended well are counted and passed on, not kept
    // Before a MyISAM or Aria table is repaired its files are copied here;
    // null: no copy is kept, and a repair goes no further than a plain REPAIR.
    TableBackup* backup = nullptr;
    bool repairOnlyWithCopy = false;  // a table whose files cannot be copied is not repaired
    TableLister listTables;        // empty: every table, as fetchTableList lists them
    // Tables named in one statement (maintenance/batch.h); 1: one statement per table.
    std::size_t batchTables = 1;
};

// The tables a pass with these options works on. On a protocol without
// MySQL statements the failure adds kConnectionTestOnly to its message.
std::vector<TableEntry> tablesToWorkOn(Query& query, const Connection& connection, const PassOptions& options);

// A pass that ended on an error, with every table finished before it.
class PassFailure : public std::runtime_error {
public:
    PassFailure(const std::string& message, PassReport done) : std::runtime_error(message), partial(std::move(done)) {}
    PassReport partial;
};

// Called when a table earns its entry in the status line: by the check pass
// just before it repairs the table, by the other passes before their statement.
using NameTable = std::function<void(const std::string& table)>;

// What the per-table work runs on.
struct TableWork {
    Query& query;
    Connection& connection;  // its statement is cut short on a stop request
    const PassOptions& options;
    StopSwitch* stop = nullptr;
    Operator* op = nullptr;  // asked before a repair without a copy; null: no one to ask
};

// One table's work as a pass frame sees it: the report, and whether the pass
// must end after it (an error to pass on, or a stop request).
struct TableResult {
    TableReport report;
    std::exception_ptr failure;
    bool stopped = false;
};

// The per-table work of each pass, on an open connection. Every statement sent
// and every result row is kept, also when a statement fails.
TableResult maintainTable(Operation operation, const TableEntry& table, const TableWork& work,
                          const NameTable& nameTable = {});

// The same judgement on rows the server already gave for the table (its part
// of a statement that named several tables): a repair, a problem or nothing.
TableResult judgeAnsweredTable(Operation operation, const TableEntry& table, const TableWork& work,
                               StatementResult answered, const NameTable& nameTable = {});

// "&Bağlan": shows "Bağlantı Başarılı" (and the connection's note on a line
// of its own) or "Bağlantı Hatası !!!\r<message>"; returns whether the
// connection could be made. Never leaves it open. A stop request abandons
// the attempt where the connection allows it.
bool testConnection(Connection& connection, Operator& op, StopSwitch* stop = nullptr);

// One whole pass without its confirmation: connect, list, work, complete.
// A stop request ends it after the table in hand (PassReport::interrupted).
PassReport runPass(Operation operation, Connection& connection, Query& query, Operator& op,
                   const PassOptions& options = {}, StopSwitch* stop = nullptr);

// Runs one whole pass of an operation, on one connection or on several.
using PassRunner = std::function<PassReport(Operation)>;

// "&Düzelt": asks, then runs the check-and-repair pass. nullopt when declined.
std::optional<PassReport> checkAndRepairDatabase(const PassRunner& run, Operator& op);
std::optional<PassReport> checkAndRepairDatabase(Connection& connection, Query& query, Operator& op);

// "&Optimize": asks, optimizes, asks again, analyzes. Returns the passes that
// ran; an interrupted optimize pass is not followed by the analyze question.
std::vector<PassReport> optimizeAndAnalyzeDatabase(const PassRunner& run, Operator& op);
std::vector<PassReport> optimizeAndAnalyzeDatabase(Connection& connection, Query& query, Operator& op);

}  // namespace zrk
