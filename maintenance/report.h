#pragma once
// The per-table record of what the server said during a pass.

#include <string>
#include <vector>

namespace zrk {

enum class Operation { Check, Optimize, Analyze };

// One row of a maintenance statement's result: Msg_type and Msg_text.
struct ResultRow {
    std::string type;
    std::string text;
    bool operator==(const ResultRow&) const = default;
};

// One statement run for a table: its verb ("check", "repair", "optimize",
// "analyze"), the statement text sent, and every row it returned.
struct StatementResult {
    std::string verb;
    std::string statement;
    std::vector<ResultRow> rows;
    bool operator==(const StatementResult&) const = default;
};

enum class Outcome {
    Ok,        // nothing to do, or the operation succeeded
    Repaired,  // check found an error and the repair ended with status OK
    Problem,   // see TableReport::problem
};

struct TableReport {
    std::string name;
    std::vector<StatementResult> statements;
    Outcome outcome = Outcome::Ok;
    std::string problem;  // the server's message that explains a Problem
    bool operator==(const TableReport&) const = default;
};

struct PassReport {
    Operation operation = Operation::Check;
    std::string database;
    std::vector<TableReport> tables;

    bool hasProblems() const;
    // "Kontrol Başarılı." etc., or the summary of the problem tables.
    std::string completionMessage() const;
};

const char* operationName(Operation operation);  // "check", "optimize", "analyze"
const char* outcomeName(Outcome outcome);        // "ok", "repaired", "problem"

}  // namespace zrk
