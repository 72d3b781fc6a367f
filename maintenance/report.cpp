/*
 * Tallies a pass's tables and turns the result into words for the operator. add counts each table
 * by outcome but stores only the ones worth showing. The figure helpers therefore read the counts,
 * not the stored list, so they stay right when healthy tables are dropped. completionMessage picks
 * a headline from those figures, lists the problem tables, then appends notes on lost rows and
 * missing copies. The name functions map each enum to a fixed identifier, and rowLossText puts a
 * table's row-loss verdict into Turkish.
 */
#include "maintenance/report.h"

#include <algorithm>
#include <numeric>

#include "text/number_suffix.h"

namespace zrk {

void PassReport::add(TableReport table, bool keepHealthy) {
    // The count is taken before the keep decision, so counts also covers tables not stored. The
    // outcome is used as an index, so it must be one of the kOutcomeCount values.
    ++counts[static_cast<std::size_t>(table.outcome)];
    if (keepHealthy || !isHealthy(table.outcome)) tables.push_back(std::move(table));
}

// Sums every outcome slot; for example, counts {3,1,0,2,1} give 7.
std::size_t PassReport::tablesDone() const { return std::accumulate(counts.begin(), counts.end(), std::size_t{0}); }

// NotChecked tables were cut short by a stop, so they are taken off: with the counts above, 7 - 1
// = 6.
std::size_t PassReport::tablesFinished() const { return tablesDone() - count(Outcome::NotChecked); }

bool PassReport::hasProblems() const {
    return count(Outcome::Problem) + count(Outcome::Damaged) > 0;
}

std::uint64_t TableReport::rowsLost() const {
    // Nonzero only for Lost with both counts known and after below before, so the unsigned
    // subtraction cannot wrap; for example, 20000 -> 6586 gives 13414.
    if (rowLoss != RowLoss::Lost || !rowsBefore || !rowsAfter || *rowsAfter >= *rowsBefore) return 0;
    return *rowsBefore - *rowsAfter;
}

// Reads the stored tables, which is enough here: only Ok counts as healthy, so a repaired table is
// never dropped.
bool PassReport::lostRows() const {
    return std::any_of(tables.begin(), tables.end(), [](const TableReport& table) {
        return table.rowLoss == RowLoss::Lost || table.rowLoss == RowLoss::Unknown;
    });
}

namespace {

// What the operator must know even when every table ended repaired: rows
// that a repair dropped and where the original files are, and which tables
// were repaired with no copy of their files.
std::string lossAndCopyNotes(const std::vector<TableReport>& tables) {
    std::string notes;
    std::string withoutCopy;
    for (const TableReport& table : tables) {
        if (table.rowLoss == RowLoss::Lost || table.rowLoss == RowLoss::Unknown) {
            // The heading is written once, before the first table that lost or may have lost rows.
            if (notes.empty()) notes = "\nSatır kaybeden tablolar:";
            notes += "\n" + table.name + ": " + rowLossText(table);
            // Only Lost with both counts gets the before -> after figures; Unknown gets its text
            // alone.
            if (table.rowLoss == RowLoss::Lost && table.rowsBefore && table.rowsAfter)
                notes += " (" + std::to_string(*table.rowsBefore) + " -> " + std::to_string(*table.rowsAfter) + ")";
            notes += "; ";
            notes += table.backup.empty() ? "özgün dosyaların kopyası yok (" + table.noBackup + ")"
                                          : "özgün dosyaların kopyası: " + table.backup;
        }
        // Gathered for every table, whatever its loss, so a clean repair made without a copy is
        // still named.
        if (table.repairedWithoutCopy()) withoutCopy += (withoutCopy.empty() ? "" : ", ") + table.name;
    }
    if (!withoutCopy.empty()) notes += "\nKopyası alınmadan onarılan tablolar: " + withoutCopy;
    return notes;
}

}  // namespace

std::string PassReport::completionMessage() const {
    static constexpr const char* success[] = {"Kontrol Başarılı.", "Defrag Başarılı.", "Analiz Başarılı."};
    static constexpr const char* summary[] = {"Kontrol tamamlandı; sorunlu tablolar:",
                                              "Defrag tamamlandı; sorunlu tablolar:",
                                              "Analiz tamamlandı; sorunlu tablolar:"};
    // Operation indexes both arrays, so their entries must stay in Check, Optimize, Analyze order.
    const auto index = static_cast<std::size_t>(operation);
    std::string message;
    // A stop outranks problems, and problems outrank lost rows, so "Başarılı" appears only when
    // none of these holds.
    if (interrupted) {
        message = std::string(kStoppedMessage) + "\n" + std::to_string(tablesFinished()) + " / " +
                  std::to_string(tablesListed) + " tablo işlendi.";
        if (hasProblems()) message += "\nSorunlu tablolar:";
    } else if (hasProblems()) {
        message = summary[index];
    } else if (lostRows()) {
        message = "Kontrol tamamlandı.";  // not "Başarılı": rows are gone
    } else {
        message = success[index];
    }
    // Problem tables are listed under whichever headline was chosen, a stopped pass's included.
    for (const TableReport& table : tables) {
        if (isProblem(table.outcome)) message += "\n" + table.name + ": " + table.problem;
    }
    return message + lossAndCopyNotes(tables);
}

const char* operationName(Operation operation) {
    switch (operation) {
    case Operation::Check: return "check";
    case Operation::Optimize: return "optimize";
    case Operation::Analyze: return "analyze";
    }
    // Reached only for a value outside the enum.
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

const char* rowLossName(RowLoss rowLoss) {
    switch (rowLoss) {
    case RowLoss::None: return "none";
    case RowLoss::CounterCorrected: return "counter_corrected";
    case RowLoss::Lost: return "lost";
    case RowLoss::Unknown: return "unknown";
    case RowLoss::Appeared: return "rows_appeared";
    case RowLoss::IndexRebuilt: return "index_rebuilt";
    }
    return "";
}

std::string rowLossText(const TableReport& table) {
    // An unknown count prints as "?".
    const auto count = [](const std::optional<std::uint64_t>& rows) { return rows ? std::to_string(*rows) : "?"; };
    switch (table.rowLoss) {
    case RowLoss::None: return "";
    case RowLoss::CounterCorrected:
        return "satır sayacı düzeltildi (" + count(table.rowsBefore) + " -> " + count(table.rowsAfter) +
               "), veri kaybı yok";
    case RowLoss::Lost:
        return table.rowsBefore && table.rowsAfter ? std::to_string(table.rowsLost()) + " satır kayboldu"
                                                   : "satır kayboldu, kaç satır olduğu bilinmiyor";
    case RowLoss::Unknown:
        return "satır kaybı bilinmiyor: " +
               (table.rowLossEvidence.empty() ? std::string("onarımın sonucu kanıt vermedi") : table.rowLossEvidence);
    case RowLoss::Appeared:
        // withAblative and withDative add the case endings, giving "6000'den" and "40693'e"; a
        // missing count shows as 0.
        return "satır sayısı " + text::withAblative(table.rowsBefore.value_or(0)) + " " +
               text::withDative(table.rowsAfter.value_or(0)) +
               " çıktı: yarıda kalan bir kaydın satırları tabloya girdi" +
               (table.droppedRecords.empty() ? std::string() : "; atılan yarım kayıt: " + table.droppedRecords);
    case RowLoss::IndexRebuilt: return "dizin yeniden kuruldu, veri kaybı yok";
    }
    return "";
}

}  // namespace zrk
