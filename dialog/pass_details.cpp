#include "dialog/pass_details.h"

namespace zrk::gui {
namespace {

const char* outcomeText(Outcome outcome) {
    switch (outcome) {
    case Outcome::Ok: return "tamam";
    case Outcome::Repaired: return "onarıldı";
    case Outcome::Problem: return "sorunlu";
    case Outcome::Damaged: return "hasarlı";
    case Outcome::NotChecked: return "kontrol edilmedi";
    }
    return "";
}

void describeTable(const TableReport& table, std::string& text) {
    text += table.name + ": " + outcomeText(table.outcome);
    if (!table.problem.empty()) text += " (" + table.problem + ")";
    text += '\n';
    for (const StatementResult& statement : table.statements) {
        text += "  " + statement.statement + '\n';
        for (const ResultRow& row : statement.rows) text += "    " + row.type + " | " + row.text + '\n';
        if (!statement.error.empty()) text += "    Hata: " + statement.error + '\n';
    }
}

}  // namespace

std::string passDetails(const PassReport& report) {
    std::string text;
    for (const TableReport& table : report.tables) {
        if (isHealthy(table.outcome)) continue;
        if (!text.empty()) text += '\n';
        describeTable(table, text);
    }
    return text;
}

}  // namespace zrk::gui
