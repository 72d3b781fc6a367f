#pragma once
// The connection test and the maintenance passes over every table of a database.
//
// Each pass connects afresh from the operator's fields, lists the tables with
// "show tables", and works through them one at a time, yielding to the window
// once per table. Errors that end a pass (connecting, listing, a statement the
// server rejects) propagate as std::runtime_error for the caller's error display.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/connection.h"
#include "maintenance/operator.h"
#include "maintenance/report.h"

namespace zrk {

inline constexpr const char* kConnectionOk = "Bağlantı Başarılı";
inline constexpr const char* kConnectionFailed = "Bağlantı Hatası !!!";
inline constexpr const char* kConfirmCheck = "Veritabanı kontrol edilsin mi ?";
inline constexpr const char* kConfirmOptimize = "Veritabanı optimize edilsin mi ?";
inline constexpr const char* kConfirmAnalyze = "Veritabanı Analiz edilsin mi ?";

// `name` in backticks, with every backtick inside it doubled.
std::string quoteIdentifier(std::string_view name);

// Closes, copies the settings in, and connects; connection errors propagate.
void configureAndConnect(Connection& connection, const ConnectionSettings& settings);
std::vector<std::string> fetchTableList(Query& query);

// Called when a table earns its entry in the status line: by the check pass
// just before it repairs the table, by the other passes before their statement.
using NameTable = std::function<void(const std::string& table)>;

// The per-table work of each pass, on an open connection. Every result row is
// kept; SQL errors propagate.
TableReport checkAndRepairTable(Query& query, const std::string& table, const NameTable& nameTable = {});
TableReport optimizeTable(Query& query, const std::string& table, const NameTable& nameTable = {});
TableReport analyzeTable(Query& query, const std::string& table, const NameTable& nameTable = {});
TableReport maintainTable(Operation operation, Query& query, const std::string& table,
                          const NameTable& nameTable = {});

// "&Bağlan": shows "Bağlantı Başarılı" or "Bağlantı Hatası !!!\r<message>";
// returns whether the connection could be made. Never leaves it open.
bool testConnection(Connection& connection, Operator& op);

// One whole pass without its confirmation: connect, list, work, complete.
PassReport runPass(Operation operation, Connection& connection, Query& query, Operator& op);

// Runs one whole pass of an operation, on one connection or on several.
using PassRunner = std::function<PassReport(Operation)>;

// "&Düzelt": asks, then runs the check-and-repair pass. nullopt when declined.
std::optional<PassReport> checkAndRepairDatabase(const PassRunner& run, Operator& op);
std::optional<PassReport> checkAndRepairDatabase(Connection& connection, Query& query, Operator& op);

// "&Optimize": asks, optimizes, asks again, analyzes. Returns the passes that ran.
std::vector<PassReport> optimizeAndAnalyzeDatabase(const PassRunner& run, Operator& op);
std::vector<PassReport> optimizeAndAnalyzeDatabase(Connection& connection, Query& query, Operator& op);

}  // namespace zrk
