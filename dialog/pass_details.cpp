/*
 * Builds the texts that end a pass: the closing message, the details section, the log entry and
 * the restore hint, all from a PassReport and the PassNotes the window gathered beside it.
 * tableLine and describeTable render one table. closingMessage rewrites problems on a copy of the
 * report before asking it for its completion message, then appends advice on lost rows, repaired
 * tables and copies. copyFolders and copiesToKeep each collect distinct backup folders in table
 * order. passLogEntry flattens every line with oneLine so that one entry stays one line per table.
 */
#include "dialog/pass_details.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace zrk::gui {
namespace {

// NotChecked is worded after the operation. Any outcome outside the outer switch, or NotChecked
// with an operation outside the inner switch, falls through to the empty string.
const char* outcomeText(Outcome outcome, Operation operation) {
    switch (outcome) {
    case Outcome::Ok: return "tamam";
    case Outcome::Repaired: return "onarıldı";
    case Outcome::Problem: return "sorunlu";
    case Outcome::Damaged: return "hasarlı";
    case Outcome::NotChecked:
        switch (operation) {
        case Operation::Check: return "kontrol edilmedi";
        case Operation::Optimize: return "optimize edilmedi";
        case Operation::Analyze: return "analiz edilmedi";
        }
    }
    return "";
}

// "name: outcome (problem)", or "name: problem" when the problem's words begin with the outcome's.
std::string tableLine(const TableReport& table, Operation operation) {
    const std::string outcome = outcomeText(table.outcome, operation);
    // rfind with position 0 is a prefix test: a problem "sorunlu: ..." under outcome "sorunlu"
    // gives "name: sorunlu: ..." instead of repeating the word.
    if (table.problem.rfind(outcome, 0) == 0) return table.name + ": " + table.problem;
    // With no problem text only the outcome follows the name, as in "name: tamam".
    return table.name + ": " + outcome + (table.problem.empty() ? "" : " (" + table.problem + ")");
}

// Rows dropped or maybe dropped: the copy is the only trace of them.
bool rowsMayBeGone(const TableReport& table) {
    // Appeared counts here only when dropped records were listed with it.
    return table.rowLoss == RowLoss::Lost || table.rowLoss == RowLoss::Unknown ||
           (table.rowLoss == RowLoss::Appeared && !table.droppedRecords.empty());
}

// Worth saying among the repaired tables: what the repair did to the rows, when no loss.
bool rowsNoteWithoutLoss(RowLoss loss) {
    return loss == RowLoss::CounterCorrected || loss == RowLoss::Appeared || loss == RowLoss::IndexRebuilt;
}

const char* operationText(Operation operation) {
    switch (operation) {
    case Operation::Check: return "Kontrol";
    case Operation::Optimize: return "Defrag";
    case Operation::Analyze: return "Analiz";
    }
    return "";
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Where the copy of the table went, or why there is none.
void describeCopy(const TableReport& table, std::string& text, const char* indent) {
    // Both lines can appear for one table, each under the caller's indent.
    if (!table.backup.empty()) text += indent + std::string("yedek: ") + table.backup + '\n';
    if (!table.noBackup.empty()) text += indent + std::string("yedek alınmadı: ") + table.noBackup + '\n';
}

void describeTable(const TableReport& table, Operation operation, std::string& text) {
    text += tableLine(table, operation) + '\n';
    // What a statement cut short answered is no finding (a cut CHECK says
    // "Corrupt" of a healthy table): only why the table was not done.
    if (table.outcome == Outcome::NotChecked) return;
    // Each statement sits two spaces in, and its result rows and error sit four spaces in.
    for (const StatementResult& statement : table.statements) {
        text += "  " + statement.statement + '\n';
        for (const ResultRow& row : statement.rows) text += "    " + row.type + " | " + row.text + '\n';
        if (!statement.error.empty()) text += "    Hata: " + statement.error + '\n';
    }
    describeCopy(table, text, "  ");
    // Both counts are optional, and the line is written only when both are known.
    if (table.rowsBefore && table.rowsAfter)
        text += "  satır sayısı: " + std::to_string(*table.rowsBefore) + " -> " + std::to_string(*table.rowsAfter) + '\n';
    if (table.rowLoss != RowLoss::None) text += "  " + rowLossText(table) + '\n';
    if (!table.rowLossEvidence.empty()) text += "  kanıt: " + table.rowLossEvidence + '\n';
}

// The wait comes from notes.lockWaitSeconds, keyed by table name; a table missing from the map
// gets the timeout wording instead of a number of seconds.
std::string lockText(const TableReport& table, const PassNotes& notes) {
    const auto waited = notes.lockWaitSeconds.find(table.name);
    return "tablo başka bir oturum tarafından kilitli; " +
           (waited != notes.lockWaitSeconds.end() ? std::to_string(waited->second) + " saniye beklendi"
                                                  : std::string("bekleme süresi doldu")) +
           "; tabloyu kullanan öbür programı kapatıp yeniden deneyin";
}

// A line of the log stays one line, whatever a name or a server's text holds.
std::string oneLine(std::string text) {
    // Carriage returns and line feeds become spaces, so the string keeps its length.
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

// A path as one word of a shell command line: quoted when it must be.
std::string shellWord(const std::string& text) {
    // A word is left bare only when it is non-empty and every byte is alphanumeric, one of
    // "/._-+,=:@%", or at least 0x80 (UTF-8 multibyte characters such as Turkish letters). An
    // empty word is quoted as ''.
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x80 || std::isalnum(byte) || std::strchr("/._-+,=:@%", c) != nullptr;
    });
    if (plain) return text;
    std::string quoted = "'";
    // Each single quote closes the quoting, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
    return text;
}

}  // namespace

// Distinct non-empty backup folders, in the order of first appearance among the tables.
std::vector<std::string> copyFolders(const PassReport& report) {
    std::vector<std::string> folders;
    for (const TableReport& table : report.tables) {
        if (!table.backup.empty() && std::find(folders.begin(), folders.end(), table.backup) == folders.end())
            folders.push_back(table.backup);
    }
    return folders;
}

// Searches the table's problem, every statement's error and every result row's text for the
// server's lock-timeout wording.
bool metLock(const TableReport& table) {
    static const std::string kLockWait = "Lock wait timeout exceeded";
    if (contains(table.problem, kLockWait)) return true;
    return std::any_of(table.statements.begin(), table.statements.end(), [](const StatementResult& statement) {
        return contains(statement.error, kLockWait) ||
               std::any_of(statement.rows.begin(), statement.rows.end(),
                           [](const ResultRow& row) { return contains(row.text, kLockWait); });
    });
}

std::string closingMessage(const PassReport& report, const PassNotes& notes) {
    // The pass's own message, over explanations the operator can act on; the
    // server's words stay in the details.
    PassReport shown = report;
    std::vector<std::string> repaired;
    std::vector<std::string> lossCopies;
    for (TableReport& table : shown.tables) {
        if (table.outcome == Outcome::Repaired) {
            // A counter put right is told apart from rows lost, which the pass's own text lists.
            repaired.push_back(rowsNoteWithoutLoss(table.rowLoss) ? table.name + " (" + rowLossText(table) + ")"
                                                                   : table.name);
        }
        // Only Lost or Unknown feed this list, while copiesToKeep also keeps Appeared tables with
        // dropped records.
        if ((table.rowLoss == RowLoss::Lost || table.rowLoss == RowLoss::Unknown) && !table.backup.empty() &&
            std::find(lossCopies.begin(), lossCopies.end(), table.backup) == lossCopies.end())
            lossCopies.push_back(table.backup);
        // Only problem outcomes get their problem text rewritten.
        if (!isProblem(table.outcome)) continue;
        // A lock replaces the problem text entirely. Otherwise a missing copy's reason is
        // appended, unless the problem already contains it.
        if (metLock(table)) {
            table.problem = lockText(table, notes);
        } else if (!table.noBackup.empty() && !contains(table.problem, table.noBackup)) {
            table.problem += " (kopya alınamadı: " + table.noBackup + ")";
        }
    }
    // Built from the rewritten copy, so the lock and copy explanations land in the pass's own
    // message.
    std::string message = shown.completionMessage();
    // Decided on the unmodified report. The advice depends on whether any of the copies exist.
    if (report.lostRows()) {
        message += "\nNe yapmalı: ";
        message += lossCopies.empty()
                       ? std::string("bu tabloların onarımdan önceki dosyalarının kopyası yok. ")
                       : "kopyanın klasörünü saklayın, silmeyin (" + joined(lossCopies, ", ") +
                             "; süre dolunca da silinmez): kopya tabloyu hasarın bıraktığı haliyle tutar, "
                             "onarımın okuyamadığı satırlar onda da okunamaz. ";
        message += "Tablo şu an okunabilen satırları tutuyor; eksik satırlar ancak hasardan önce alınmış bir "
                   "yedekten geri gelebilir.";
    }
    if (!repaired.empty()) message += "\nOnarılan tablolar: " + joined(repaired, ", ");
    for (const CopyFolder& copy : notes.copies)
        message += "\nÖzgün dosyaların kopyası: " + copy.folder + " (" + sizeText(copy.bytes) + ")";
    if (!notes.copies.empty()) {
        // The one table of the folder by its name; with several, the operator picks.
        const std::string& folder = notes.copies.front().folder;
        std::vector<std::string> copied;
        for (const TableReport& table : report.tables)
            if (table.backup == folder) copied.push_back(table.name);
        // Folder and table go through shellWord, so the line can be pasted into a shell even with
        // spaces or quotes in them.
        message += "\nKopyayı geri koymak için: zrktamir-cli restore " + shellWord(folder) + " --table " +
                   (copied.size() == 1 ? shellWord(copied.front()) : std::string("TABLO"));
    }
    if (!notes.removedCopies.empty())
        message += "\nSaklama süresi geçen " + std::to_string(notes.removedCopies.size()) + " eski kopya silindi.";
    if (!notes.removalErrors.empty()) message += "\nEski kopyalar silinemedi: " + joined(notes.removalErrors, "; ");
    if (!notes.logError.empty()) message += "\nGünlüğe yazılamadı: " + notes.logError;
    for (const std::string& note : notes.otherNotes) message += "\n" + note;
    return message;
}

// A folder is kept when any of its tables may have lost rows; duplicates collapse to the first
// occurrence.
std::vector<std::string> copiesToKeep(const PassReport& report) {
    std::vector<std::string> folders;
    for (const TableReport& table : report.tables) {
        if (rowsMayBeGone(table) && !table.backup.empty() &&
            std::find(folders.begin(), folders.end(), table.backup) == folders.end())
            folders.push_back(table.backup);
    }
    return folders;
}

bool needsWarning(const PassReport& report) {
    // A warning icon for lost rows or any table left Damaged; Problem alone does not trigger it.
    return report.lostRows() || report.count(Outcome::Damaged) > 0;
}

std::string passDetails(const PassReport& report) {
    std::string text;
    std::vector<std::string> healthy;
    // Healthy tables are only named; every other table gets a full block, with blocks separated by
    // a blank line.
    for (const TableReport& table : report.tables) {
        if (isHealthy(table.outcome)) {
            healthy.push_back(table.name);
            continue;
        }
        if (!text.empty()) text += '\n';
        describeTable(table, report.operation, text);
    }
    // Every table the pass reached is named, also those the server said nothing against.
    if (!text.empty() && !healthy.empty())
        text += "\nSunucunun sorun bildirmediği tablolar: " + joined(healthy, ", ") + '\n';
    return text;
}

std::string passLogEntry(const PassReport& report, const std::string& error) {
    // tablesFinished over tablesListed shows how far a stopped or failed pass came.
    std::string entry = std::string(operationText(report.operation)) + ", veritabanı \"" + report.database + "\": " +
                        std::to_string(report.tablesFinished()) + " / " + std::to_string(report.tablesListed) + " tablo; ";
    if (!error.empty()) {
        entry += "hata: " + error;
    } else {
        const std::string message = report.completionMessage();
        // Only the completion message's first line is kept; when there is no newline, find returns
        // npos and substr keeps the whole message.
        entry += message.substr(0, message.find('\n'));
    }
    entry = oneLine(entry) + '\n';
    // Healthy tables get no line of their own; each other table gets its row loss and copy details
    // joined with semicolons.
    for (const TableReport& table : report.tables) {
        if (isHealthy(table.outcome)) continue;
        std::string line = tableLine(table, report.operation);
        if (table.rowLoss != RowLoss::None) line += "; " + rowLossText(table);
        if (!table.backup.empty()) line += "; yedek: " + table.backup;
        if (!table.noBackup.empty()) line += "; yedek alınmadı: " + table.noBackup;
        entry += "    " + oneLine(line) + '\n';
    }
    return entry;
}

std::string sizeText(std::uintmax_t bytes) {
    // Below 1024 the exact count is shown in bytes.
    if (bytes < 1024) return std::to_string(bytes) + " bayt";
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // Divides by 1024 until the value is under 1024, stopping at TB; larger sizes stay in TB.
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    // Rounded to tenths before splitting into whole and fraction: 1536 bytes gives 1.5, tenths 15,
    // shown as "1,5 KB" with a decimal comma.
    const auto tenths = static_cast<std::uintmax_t>(value * 10 + 0.5);
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " " + units[unit];
}

}  // namespace zrk::gui
