#include "maintenance/report.h"

#include <algorithm>
#include <numeric>

namespace zrk {

void PassReport::add(TableReport table, bool keepHealthy) {
    ++counts[static_cast<std::size_t>(table.outcome)];
    if (keepHealthy || !isHealthy(table.outcome)) tables.push_back(std::move(table));
}

std::size_t PassReport::tablesDone() const { return std::accumulate(counts.begin(), counts.end(), std::size_t{0}); }

bool PassReport::hasProblems() const {
    return count(Outcome::Problem) + count(Outcome::Damaged) > 0;
}

std::string PassReport::completionMessage() const {
    static constexpr const char* success[] = {"Kontrol Başarılı.", "Defrag Başarılı.", "Analiz Başarılı."};
    static constexpr const char* summary[] = {"Kontrol tamamlandı; sorunlu tablolar:",
                                              "Defrag tamamlandı; sorunlu tablolar:",
                                              "Analiz tamamlandı; sorunlu tablolar:"};
    const auto index = static_cast<std::size_t>(operation);
    std::string message;
    if (interrupted) {
        message = std::string(kStoppedMessage) + "\n" + std::to_string(tablesDone()) + " / " +
                  std::to_string(tablesListed) + " tablo işlendi.";
        if (hasProblems()) message += "\nSorunlu tablolar:";
    } else if (!hasProblems()) {
        return success[index];
    } else {
        message = summary[index];
    }
    for (const TableReport& table : tables) {
        if (isProblem(table.outcome)) message += "\n" + table.name + ": " + table.problem;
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
    case Outcome::Damaged: return "damaged";
    case Outcome::NotChecked: return "not_checked";
    }
    return "";
}

}  // namespace zrk
