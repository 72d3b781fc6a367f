#include "cli/report_output.h"

namespace zrk::cli {

void printTableText(std::ostream& out, const TableReport& table) {
    out << '[' << outcomeName(table.outcome) << "] " << table.name << " (";
    for (std::size_t i = 0; i < table.statements.size(); ++i) out << (i > 0 ? ", " : "") << table.statements[i].verb;
    out << ")\n";
    for (const StatementResult& statement : table.statements) {
        for (const ResultRow& row : statement.rows) out << "    " << statement.verb << ": " << row.type << ": " << row.text << '\n';
    }
}

Json tableJson(const TableReport& table) {
    Json statements = Json::array();
    for (const StatementResult& statement : table.statements) {
        Json rows = Json::array();
        for (const ResultRow& row : statement.rows) rows.push_back({{"type", row.type}, {"text", row.text}});
        statements.push_back({{"verb", statement.verb}, {"statement", statement.statement}, {"rows", std::move(rows)}});
    }
    Json problem = table.outcome == Outcome::Problem ? Json(table.problem) : Json(nullptr);
    return {{"name", table.name},
            {"statements", std::move(statements)},
            {"outcome", outcomeName(table.outcome)},
            {"problem", std::move(problem)}};
}

Json passJson(const PassReport& pass) {
    Json tables = Json::array();
    std::size_t counts[3] = {0, 0, 0};
    for (const TableReport& table : pass.tables) {
        tables.push_back(tableJson(table));
        ++counts[static_cast<std::size_t>(table.outcome)];
    }
    return {{"operation", operationName(pass.operation)},
            {"database", pass.database},
            {"tables", std::move(tables)},
            {"summary",
             {{"tables", pass.tables.size()},
              {"ok", counts[static_cast<std::size_t>(Outcome::Ok)]},
              {"repaired", counts[static_cast<std::size_t>(Outcome::Repaired)]},
              {"problems", counts[static_cast<std::size_t>(Outcome::Problem)]},
              {"message", pass.completionMessage()}}}};
}

Json runJson(Command command, const std::string& database, const std::vector<PassReport>& passes) {
    Json documents = Json::array();
    for (const PassReport& pass : passes) documents.push_back(passJson(pass));
    return {{"operation", commandName(command)}, {"database", database}, {"passes", std::move(documents)}};
}

std::string jsonText(const Json& document) {
    return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace zrk::cli
