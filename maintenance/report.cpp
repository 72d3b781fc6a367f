#include "maintenance/report.h"

#include <algorithm>

namespace zrk {

bool PassReport::hasProblems() const {
    return std::any_of(tables.begin(), tables.end(),
                       [](const TableReport& table) { return table.outcome == Outcome::Problem; });
}

std::string PassReport::completionMessage() const {
    static constexpr const char* success[] = {"Kontrol Başarılı.", "Defrag Başarılı.", "Analiz Başarılı."};
    static constexpr const char* summary[] = {"Kontrol tamamlandı; sorunlu tablolar:",
                                              "Defrag tamamlandı; sorunlu tablolar:",
                                              "Analiz tamamlandı; sorunlu tablolar:"};
    const auto index = static_cast<std::size_t>(operation);
    if (!hasProblems()) return success[index];
    std::string message = summary[index];
    for (const TableReport& table : tables) {
        if (table.outcome == Outcome::Problem) message += "\n" + table.name + ": " + table.problem;
    }
    return message;
}

const char* operationName(Operation operation) {
    switch (operation) {
    case Operation::Check: return "check";
    case Operation::Optimize: return "optimize";
    case Operation::Analyze: return "analyze";
    }
    return "";
}

const char* outcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::Ok: return "ok";
    case Outcome::Repaired: return "repaired";
    case Outcome::Problem: return "problem";
    }
    return "";
}

}  // namespace zrk
