#include "maintenance/batch.h"

#include <algorithm>
#include <optional>

#include "maintenance/table_statements.h"
#include "text/ascii.h"

namespace zrk {
namespace {

// Room for the verb, NO_WRITE_TO_BINLOG and the check level around the names.
constexpr std::size_t kStatementFrame = 64;

std::size_t quotedLength(const std::string& name) {
    return name.size() + 2 + static_cast<std::size_t>(std::count(name.begin(), name.end(), '`'));
}

const char* verbOf(Operation operation) {
    switch (operation) {
    case Operation::Check: return "check";
    case Operation::Optimize: return "optimize";
    case Operation::Analyze: return "analyze";
    }
    return "check";
}

// The statement for `names`, spelled as the one-table work spells it.
std::string statementOf(Operation operation, const PassOptions& options, const std::vector<TableEntry>& tables,
                        std::size_t first, std::size_t count) {
    std::string statement;
    switch (operation) {
    case Operation::Check: statement = "check table "; break;
    case Operation::Optimize: statement = options.noWriteToBinlog ? "OPTIMIZE NO_WRITE_TO_BINLOG table " : "OPTIMIZE table "; break;
    case Operation::Analyze: statement = options.noWriteToBinlog ? "ANALYZE NO_WRITE_TO_BINLOG table " : "ANALYZE table "; break;
    }
    for (std::size_t i = first; i < first + count; ++i) {
        if (i > first) statement += ", ";
        statement += quoteIdentifier(tables[i].name);
    }
    if (operation == Operation::Check) statement += checkLevelSuffix(options.checkLevel);
    return statement;
}

// The statement one table of the batch would have had alone: its entry in
// the report, so that a report names each table's own statement.
std::string ownStatement(Operation operation, const PassOptions& options, const std::vector<TableEntry>& tables,
                         std::size_t index) {
    return statementOf(operation, options, tables, index, 1);
}

// The rows of a batch statement, each filed under the table the server named.
struct BatchRows {
    std::vector<std::vector<ResultRow>> rows;  // per table of the batch
    std::vector<bool> answered;
    std::size_t lastAnswered = 0;  // the table the server was at when it stopped answering
    bool unreadable = false;       // a row named no table of the batch
    std::string error;             // the statement itself failed
};

BatchRows runBatchStatement(Operation operation, const std::vector<TableEntry>& tables, std::size_t first,
                            std::size_t count, const std::string& database, const TableWork& work) {
    BatchRows batch;
    batch.rows.resize(count);
    batch.answered.assign(count, false);
    std::optional<StopSwitch::CuttableStatement> cuttable;
    if (operation != Operation::Optimize) cuttable.emplace(work.stop, work.connection);
    const auto names = [&](const std::string& qualified, std::size_t index) {
        const std::string& name = tables[first + index].name;
        return qualified.size() == database.size() + 1 + name.size() &&
               text::equalsIgnoringAsciiCase(std::string_view(qualified).substr(0, database.size()), database) &&
               qualified[database.size()] == '.' &&
               text::equalsIgnoringAsciiCase(std::string_view(qualified).substr(database.size() + 1), name);
    };
    try {
        work.query.setSql(statementOf(operation, work.options, tables, first, count));
        QueryCloser closer(work.query);
        work.query.open();
        std::size_t at = 0;
        for (; !work.query.eof(); work.query.next()) {
            const std::string qualified = work.query.fieldByName("table");
            // Rows come table by table, in the statement's order.
            std::size_t index = at;
            while (index < count && !names(qualified, index)) ++index;
            if (index == count) {
                batch.unreadable = true;
                continue;
            }
            at = index;
            batch.answered[at] = true;
            batch.lastAnswered = at;
            std::string type = work.query.fieldByName("msg_type");
            batch.rows[at].push_back({std::move(type), work.query.fieldByName("msg_text")});
        }
    } catch (const std::exception& error) {
        batch.error = error.what();
    }
    return batch;
}

}  // namespace

std::size_t nextBatchSize(const std::vector<TableEntry>& tables, std::size_t first, std::size_t batchTables) {
    const std::size_t most = std::min({batchTables, kMaxBatchTables, tables.size() - first});
    if (most <= 1 || tables[first].view) return 1;
    std::size_t bytes = kStatementFrame + quotedLength(tables[first].name);
    std::size_t count = 1;
    while (count < most && !tables[first + count].view) {
        bytes += 2 + quotedLength(tables[first + count].name);
        if (bytes > kBatchStatementBytes) break;
        ++count;
    }
    return count;
}

std::vector<TableResult> maintainBatch(Operation operation, const std::vector<TableEntry>& tables, std::size_t first,
                                       std::size_t count, const std::string& database, const TableWork& work,
                                       const NameTable& nameTable) {
    if (count <= 1) return {maintainTable(operation, tables[first], work, nameTable)};
    // Optimize and analyze name every table before their statement, as alone.
    if (operation != Operation::Check && nameTable)
        for (std::size_t i = first; i < first + count; ++i) nameTable(tables[i].name);
    const NameTable nameOnRepair = operation == Operation::Check ? nameTable : NameTable{};
    const auto stopRequested = [&work] { return work.stop != nullptr && work.stop->requested(); };

    BatchRows batch = runBatchStatement(operation, tables, first, count, database, work);
    std::vector<TableResult> results;
    results.reserve(count);
    if (!stopRequested() && (!batch.error.empty() || batch.unreadable)) {
        // The statement failed, or its rows cannot be told apart: each table
        // alone, as if no batch had been sent.
        for (std::size_t i = first; i < first + count; ++i) {
            results.push_back(maintainTable(operation, tables[i], work, nameOnRepair));
            if (results.back().failure || results.back().stopped) break;
        }
        return results;
    }
    // Cut short, the statement's last answered table may have been answered in
    // part; with no answer at all, the first table was in hand.
    const bool cut = !batch.error.empty();
    const std::size_t inHand = std::any_of(batch.answered.begin(), batch.answered.end(), [](bool a) { return a; })
                                   ? batch.lastAnswered
                                   : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const TableEntry& table = tables[first + i];
        StatementResult own{verbOf(operation), ownStatement(operation, work.options, tables, first + i),
                            std::move(batch.rows[i]), {}};
        if (cut && i == inHand) {
            TableResult result;
            result.report.name = table.name;
            own.error = batch.error;
            result.report.statements.push_back(std::move(own));
            setProblem(result.report, Outcome::NotChecked, "durdurma isteğiyle yarıda kesildi: " + batch.error);
            result.stopped = true;
            results.push_back(std::move(result));
            break;
        }
        if (!batch.answered[i] && stopRequested()) break;
        // A table the server did not answer for is done alone.
        results.push_back(batch.answered[i] ? judgeAnsweredTable(operation, table, work, std::move(own), nameOnRepair)
                                            : maintainTable(operation, table, work, nameOnRepair));
        const TableResult& last = results.back();
        // After a stop request the server answers the tables past the one it
        // cut only with the interruption: they were never reached.
        if (last.failure || (last.stopped && last.report.outcome == Outcome::NotChecked)) break;
    }
    return results;
}

}  // namespace zrk
