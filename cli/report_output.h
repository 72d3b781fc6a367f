#pragma once
// The result of a run on stdout: readable text per table, or one JSON document.

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/options.h"
#include "maintenance/report.h"

namespace zrk::cli {

using Json = nlohmann::ordered_json;

// "[outcome] name (verbs)" and then one indented line per result row:
// "verb: type: text".
void printTableText(std::ostream& out, const TableReport& table);

// {name, statements: [{verb, statement, rows: [{type, text}]}], outcome, problem}
// with `problem` null unless the outcome is "problem".
Json tableJson(const TableReport& table);

// {operation, database, tables, summary: {tables, ok, repaired, problems, message}}
// where message is the pass's completion message.
Json passJson(const PassReport& pass);

// {operation, database, passes: [...]}: every pass that ran, in order (none
// when the confirmation was declined; optimize then analyze for "optimize").
Json runJson(Command command, const std::string& database, const std::vector<PassReport>& passes);

// Indented, with any invalid UTF-8 replaced rather than failing the run.
std::string jsonText(const Json& document);

}  // namespace zrk::cli
