/*
 * Runs the connection test and the one-connection maintenance passes. runPassFrame connects with
 * the operator's settings, lists the tables, hands them to maintainBatch a batch at a time, and
 * gives each table's result to the Operator in list order. The check and optimize actions ask for
 * confirmation and then call a PassRunner, so one confirmation flow serves any runner. The
 * overloads that take a connection and query wrap runPass with default options.
 */
#include "maintenance/passes.h"

#include <exception>

#include "maintenance/batch.h"

namespace zrk {
namespace {

PassReport runPassFrame(Operation operation, Connection& connection, Query& query, Operator& op,
                        const PassOptions& options, StopSwitch* stop) {
    const ConnectionSettings settings = op.connectionSettings();
    configureAndConnect(connection, settings, stop);
    op.showProgress();
    op.setProgressPosition(0);
    std::vector<TableEntry> tables = tablesToWorkOn(query, connection, options);
    op.setProgressMaximum(static_cast<int>(tables.size()));
    op.setStatusLine("");

    // The report names the database from the settings read once at the start, so later changes in
    // the operator's fields do not affect it.
    PassReport report{operation, settings.database, {}};
    report.tablesListed = tables.size();
    if (options.keepHealthyTables) report.tables.reserve(tables.size());
    // Each table name is appended after kStatusSeparator, so the status line cleared above grows
    // as " - a - b".
    const NameTable nameTable = [&op](const std::string& table) { op.appendToStatusLine(kStatusSeparator + table); };
    const TableWork work{query, connection, options, stop, &op};
    // i advances by the number of results a batch returned, not by one, because one statement may
    // cover several tables.
    for (std::size_t i = 0; i < tables.size();) {
        if (stop != nullptr && stop->requested()) {
            report.interrupted = true;
            break;
        }
        // The position is one-based: the first table shows 1 of tables.size().
        op.setProgressPosition(static_cast<int>(i + 1));
        op.processEvents();
        op.tableStarted(i, tables.size(), tables[i].name);
        // count is how many tables from i go into one statement, chosen by nextBatchSize from
        // options.batchTables.
        const std::size_t count = nextBatchSize(tables, i, options.batchTables);
        std::vector<TableResult> results = maintainBatch(operation, tables, i, count, settings.database, work, nameTable);
        bool stopped = false;
        for (std::size_t k = 0; k < results.size(); ++k) {
            // The first table of a batch was announced above; the rest are announced as their
            // results are read, so each tableStarted comes just before its tableFinished.
            if (k > 0) {
                op.setProgressPosition(static_cast<int>(i + k + 1));
                op.tableStarted(i + k, tables.size(), tables[i + k].name);
            }
            TableResult& result = results[k];
            op.tableFinished(result.report);
            report.add(std::move(result.report), options.keepHealthyTables);
            // The failing table is already in the report, so the PassFailure carries it with the
            // tables before it. Only std::exception failures are converted; any other kind
            // propagates as it is.
            if (result.failure) {
                try {
                    std::rethrow_exception(result.failure);
                } catch (const std::exception& error) {
                    throw PassFailure(error.what(), std::move(report));
                }
            }
            stopped = stopped || result.stopped;
        }
        i += results.size();
        // A batch that returned fewer results than count, or hit a stop, ends the pass. It is
        // marked interrupted unless it was the last batch and no table was left NotChecked; for
        // example, a stop on the final table after it was checked leaves interrupted false.
        if ((stopped || results.size() < count) &&
            (i < tables.size() || report.count(Outcome::NotChecked) > 0)) {
            report.interrupted = true;
            break;
        }
    }
    query.close();
    tables.clear();
    op.hideProgress();
    // Reached only when no exception left the loop, so completion is shown only for a pass that
    // ran to its end.
    op.showCompletion(report);
    return report;
}

}  // namespace

// Example: a`b becomes `a``b`; the reserve covers the two outer backticks.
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

void configureAndConnect(Connection& connection, const ConnectionSettings& settings, StopSwitch* stop) {
    connection.setConnected(false);
    connection.configure(settings);
    const StopSwitch::CuttableStatement attempt(stop, connection);
    // A stop requested before the connect ends it with kConnectStopped, and the connection is
    // never opened.
    if (stop != nullptr && stop->requested()) throw std::runtime_error(kConnectStopped);
    connection.setConnected(true);
}

std::vector<TableEntry> fetchTableList(Query& query) {
    std::vector<TableEntry> tables;
    query.setSql("show full tables");
    query.open();
    // Column 0 is the table name and column 1 its type; only the exact text "VIEW" marks a view.
    for (; !query.eof(); query.next()) tables.push_back({query.field(0), query.field(1) == "VIEW"});
    query.close();
    return tables;
}

// On a database that does not speak MySQL the failure says so after the
// database's own words, so that it does not read as a fault of ours.
std::vector<TableEntry> tablesToWorkOn(Query& query, const Connection& connection, const PassOptions& options) {
    try {
        return options.listTables ? options.listTables(query, connection) : fetchTableList(query);
    } catch (const std::exception& error) {
        if (connection.runsMysqlStatements()) throw;
        throw std::runtime_error(std::string(error.what()) + "\n" + kConnectionTestOnly);
    }
}

bool testConnection(Connection& connection, Operator& op, StopSwitch* stop) {
    connection.setConnected(false);
    connection.configure(op.connectionSettings());
    op.setWaitCursor(true);
    // connected is cleared only by the catch; the connection is closed below in both cases.
    bool connected = true;
    std::string note;
    try {
        const StopSwitch::CuttableStatement attempt(stop, connection);
        if (stop != nullptr && stop->requested()) throw std::runtime_error(kConnectStopped);
        connection.setConnected(true);
        note = connection.connectionNote();
    } catch (const std::exception& error) {
        op.setWaitCursor(false);
        // "\r" puts the error text on its own line, as the note is put in the success message.
        op.showMessage(std::string(kConnectionFailed) + "\r" + error.what());
        connected = false;
    }
    op.setWaitCursor(false);
    connection.setConnected(false);
    if (connected) op.showMessage(note.empty() ? std::string(kConnectionOk) : std::string(kConnectionOk) + "\r" + note);
    return connected;
}

PassReport runPass(Operation operation, Connection& connection, Query& query, Operator& op,
                   const PassOptions& options, StopSwitch* stop) {
    return runPassFrame(operation, connection, query, op, options, stop);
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
    // A declined first question returns an empty vector; an interrupted optimize pass returns its
    // one report without asking about analyze.
    if (reports.back().interrupted || !op.confirm(kConfirmAnalyze)) return reports;
    reports.push_back(run(Operation::Analyze));
    return reports;
}

std::vector<PassReport> optimizeAndAnalyzeDatabase(Connection& connection, Query& query, Operator& op) {
    return optimizeAndAnalyzeDatabase([&](Operation operation) { return runPass(operation, connection, query, op); },
                                      op);
}

}  // namespace zrk
