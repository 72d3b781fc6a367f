#include "maintenance/passes.h"

#include <algorithm>
#include <exception>

namespace zrk {
namespace {

constexpr const char* kStatusSeparator = " - ";

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

bool isAnyError(const ResultRow& row) { return equalsIgnoringCase(row.type, "error"); }

// The text of the last "status" row, or nullptr when the server sent none.
const std::string* lastStatus(const std::vector<ResultRow>& rows) {
    const auto it = std::find_if(rows.rbegin(), rows.rend(), [](const ResultRow& row) { return row.type == "status"; });
    return it == rows.rend() ? nullptr : &it->text;
}

// The row that best explains a failure: the first error, else the first note
// or warning, else the last status.
std::string explanation(const std::vector<ResultRow>& rows) {
    if (auto it = std::find_if(rows.begin(), rows.end(), isAnyError); it != rows.end()) return it->text;
    if (auto it = std::find_if(rows.begin(), rows.end(), [](const ResultRow& row) { return row.type != "status"; });
        it != rows.end())
        return it->text;
    if (const std::string* status = lastStatus(rows)) return *status;
    return "sunucu sonuç döndürmedi";
}

// Closes the query however the statement ends, so the next one starts clean.
class QueryCloser {
public:
    explicit QueryCloser(Query& query) : query_(query) {}
    ~QueryCloser() {
        try {
            query_.close();
        } catch (...) {
            // Closing never matters more than the error already on its way.
        }
    }
    QueryCloser(const QueryCloser&) = delete;
    QueryCloser& operator=(const QueryCloser&) = delete;

private:
    Query& query_;
};

StatementResult runMaintenanceStatement(Query& query, const char* verb, const char* prefix, const std::string& table) {
    StatementResult result{verb, prefix + quoteIdentifier(table), {}};
    query.setSql(result.statement);
    QueryCloser closer(query);
    query.open();
    for (; !query.eof(); query.next()) {
        // Msg_type first: a result without it must fail on that name.
        std::string type = query.fieldByName("msg_type");
        result.rows.push_back({std::move(type), query.fieldByName("msg_text")});
    }
    return result;
}

void name(const NameTable& nameTable, const std::string& table) {
    if (nameTable) nameTable(table);
}

// Optimize and analyze: any error row, or a final status other than success.
TableReport judgeWholeTableOperation(const std::string& table, StatementResult statement) {
    TableReport report{table, {}, Outcome::Ok, {}};
    const auto& rows = statement.rows;
    const std::string* status = lastStatus(rows);
    const bool failed = std::any_of(rows.begin(), rows.end(), isAnyError) ||
                        (status != nullptr && *status != "OK" && *status != "Table is already up to date");
    if (failed) {
        report.outcome = Outcome::Problem;
        report.problem = explanation(rows);
    }
    report.statements.push_back(std::move(statement));
    return report;
}

PassReport runPassFrame(Operation operation, Connection& connection, Query& query, Operator& op) {
    const ConnectionSettings settings = op.connectionSettings();
    configureAndConnect(connection, settings);
    std::vector<std::string> tables;
    op.showProgress();
    op.setProgressPosition(0);
    tables = fetchTableList(query);
    op.setProgressMaximum(static_cast<int>(tables.size()));
    op.setStatusLine("");

    PassReport report{operation, settings.database, {}};
    report.tables.reserve(tables.size());
    const NameTable nameTable = [&op](const std::string& table) { op.appendToStatusLine(kStatusSeparator + table); };
    for (std::size_t i = 0; i < tables.size(); ++i) {
        op.setProgressPosition(static_cast<int>(i + 1));
        op.processEvents();
        op.tableStarted(i, tables.size(), tables[i]);
        report.tables.push_back(maintainTable(operation, query, tables[i], nameTable));
        op.tableFinished(report.tables.back());
    }
    query.close();
    tables.clear();
    op.hideProgress();
    op.showMessage(report.completionMessage());
    return report;
}

}  // namespace

std::string quoteIdentifier(std::string_view name) {
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted += '`';
    for (char c : name) {
        if (c == '`') quoted += '`';
        quoted += c;
    }
    quoted += '`';
    return quoted;
}

void configureAndConnect(Connection& connection, const ConnectionSettings& settings) {
    connection.setConnected(false);
    connection.configure(settings);
    connection.setConnected(true);
}

std::vector<std::string> fetchTableList(Query& query) {
    std::vector<std::string> tables;
    query.setSql("show tables");
    query.open();
    for (; !query.eof(); query.next()) tables.push_back(query.field(0));
    query.close();
    return tables;
}

TableReport checkAndRepairTable(Query& query, const std::string& table, const NameTable& nameTable) {
    TableReport report{table, {}, Outcome::Ok, {}};
    report.statements.push_back(runMaintenanceStatement(query, "check", "check table ", table));
    const auto& checkRows = report.statements.back().rows;

    // The repair decision is the server's exact lower-case "error"; "Error"
    // rows mean the check itself could not run.
    const bool inError = std::any_of(checkRows.begin(), checkRows.end(),
                                     [](const ResultRow& row) { return row.type == "error"; });
    if (inError) {
        name(nameTable, table);
        report.statements.push_back(runMaintenanceStatement(query, "repair", "repair table ", table));
        const auto& repairRows = report.statements.back().rows;
        const std::string* status = lastStatus(repairRows);
        if (status != nullptr && *status == "OK") {
            report.outcome = Outcome::Repaired;
        } else {
            report.outcome = Outcome::Problem;
            report.problem = explanation(repairRows);
        }
        return report;
    }

    const std::string* status = lastStatus(checkRows);
    const bool couldNotRun = std::any_of(checkRows.begin(), checkRows.end(), isAnyError) ||
                             (status != nullptr && *status == "Operation failed");
    if (couldNotRun) {
        report.outcome = Outcome::Problem;
        report.problem = explanation(checkRows);
    }
    return report;
}

TableReport optimizeTable(Query& query, const std::string& table, const NameTable& nameTable) {
    name(nameTable, table);
    return judgeWholeTableOperation(table, runMaintenanceStatement(query, "optimize", "OPTIMIZE table ", table));
}

TableReport analyzeTable(Query& query, const std::string& table, const NameTable& nameTable) {
    name(nameTable, table);
    return judgeWholeTableOperation(table, runMaintenanceStatement(query, "analyze", "ANALYZE table ", table));
}

TableReport maintainTable(Operation operation, Query& query, const std::string& table, const NameTable& nameTable) {
    switch (operation) {
    case Operation::Check: return checkAndRepairTable(query, table, nameTable);
    case Operation::Optimize: return optimizeTable(query, table, nameTable);
    case Operation::Analyze: return analyzeTable(query, table, nameTable);
    }
    return {};
}

bool testConnection(Connection& connection, Operator& op) {
    connection.setConnected(false);
    connection.configure(op.connectionSettings());
    op.setWaitCursor(true);
    bool connected = true;
    try {
        connection.setConnected(true);
    } catch (const std::exception& error) {
        op.setWaitCursor(false);
        op.showMessage(std::string(kConnectionFailed) + "\r" + error.what());
        connected = false;
    }
    op.setWaitCursor(false);
    connection.setConnected(false);
    if (connected) op.showMessage(kConnectionOk);
    return connected;
}

PassReport runPass(Operation operation, Connection& connection, Query& query, Operator& op) {
    return runPassFrame(operation, connection, query, op);
}

std::optional<PassReport> checkAndRepairDatabase(const PassRunner& run, Operator& op) {
    if (!op.confirm(kConfirmCheck)) return std::nullopt;
    return run(Operation::Check);
}

std::optional<PassReport> checkAndRepairDatabase(Connection& connection, Query& query, Operator& op) {
    return checkAndRepairDatabase([&](Operation operation) { return runPass(operation, connection, query, op); }, op);
}

std::vector<PassReport> optimizeAndAnalyzeDatabase(const PassRunner& run, Operator& op) {
    std::vector<PassReport> reports;
    if (!op.confirm(kConfirmOptimize)) return reports;
    reports.push_back(run(Operation::Optimize));
    if (!op.confirm(kConfirmAnalyze)) return reports;
    reports.push_back(run(Operation::Analyze));
    return reports;
}

std::vector<PassReport> optimizeAndAnalyzeDatabase(Connection& connection, Query& query, Operator& op) {
    return optimizeAndAnalyzeDatabase([&](Operation operation) { return runPass(operation, connection, query, op); },
                                      op);
}

}  // namespace zrk
