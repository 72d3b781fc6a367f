#include "maintenance/row_loss.h"

#include <array>
#include <regex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "files/folder.h"
#include "platform/system.h"
#include "maintenance/repair.h"
#include "maintenance/table_statements.h"

namespace zrk {
namespace {

// Where a header keeps its counts: after the 24-byte file header, MyISAM's
// state holds open count (2), changed (1), sort key (1); Aria's holds open
// count (2), changed (2) and three log positions (3 x 7) before the same
// eight-byte big-endian fields (records, deleted, split, deleted link, and
// later the data file's length).
struct HeaderLayout {
    unsigned char engineByte;  // the third byte of the file
    std::size_t records;
    std::size_t deleted;
    std::size_t dataFileLength;
};
constexpr std::array<HeaderLayout, 2> kLayouts{{{0x07, 28, 36, 68},    // MyISAM
                                                 {0x09, 49, 57, 97}}};  // Aria
constexpr std::size_t kFileHeaderLength = 24;

std::uint64_t bigEndian64(std::string_view bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// A regular file in the copy's folder, or an invalid descriptor: a link, a
// FIFO or a device in its place is never opened in a way that follows or waits.
files::FileDescriptor openCopied(int folder, const std::string& name) {
    try {
        return files::openRegularFileIfPresentAt(folder, name);
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<IndexHeaderState> readIndexHeader(int folder, const std::string& name) {
    const files::FileDescriptor file = openCopied(folder, name);
    if (!file.valid()) return std::nullopt;
    std::string bytes(1024, '\0');
    const long long got = platform::readAt(file.get(), bytes.data(), bytes.size(), 0);
    if (got <= 0) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(got));
    return parseIndexHeader(bytes);
}

std::optional<std::uint64_t> fileSize(int folder, const std::string& name) {
    const files::FileDescriptor file = openCopied(folder, name);
    platform::FileStatus status;
    if (!file.valid() || platform::statusOf(file.get(), status) != 0) return std::nullopt;
    return status.size;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool fromUseFrm(const StatementResult& statement) {
    const std::string_view suffix = " USE_FRM";
    return statement.statement.size() >= suffix.size() &&
           statement.statement.compare(statement.statement.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// What the check before the repair said of the table's files.
struct CheckFindings {
    std::optional<std::string> dataFileShort;  // "Size of datafile is: 20000  Should be: 40000" (Aria: "Expected:")
    std::optional<std::string> keys;           // "Found 10 keys of 11"
    std::uint64_t keysFound = 0, keysOf = 0;
};

CheckFindings checkFindings(const std::vector<StatementResult>& statements) {
    static const std::regex size(R"(Size of datafile is:\s*(\d+)\s*(?:Should be|Expected):\s*(\d+))");
    static const std::regex keys(R"(Found (\d+) keys of (\d+))");
    CheckFindings found;
    for (const StatementResult& statement : statements) {
        if (statement.verb == "repair") break;  // what the checks after a repair say is of the repaired table
        if (statement.verb != "check") continue;
        for (const ResultRow& row : statement.rows) {
            std::smatch match;
            if (!isTableError(row)) continue;
            try {
                if (std::regex_search(row.text, match, size) && std::stoull(match[1]) < std::stoull(match[2])) {
                    found.dataFileShort = row.text;
                } else if (std::regex_search(row.text, match, keys)) {
                    found.keys = row.text;
                    found.keysFound = std::stoull(match[1]);
                    found.keysOf = std::stoull(match[2]);
                }
            } catch (const std::out_of_range&) {
            }
        }
    }
    return found;
}

void addNote(std::string& evidence, const std::string& note) {
    if (note.empty()) return;
    if (!evidence.empty()) evidence += "; ";
    evidence += note;
}

}  // namespace

std::optional<IndexHeaderState> parseIndexHeader(std::string_view bytes) {
    if (bytes.size() < kFileHeaderLength || static_cast<unsigned char>(bytes[0]) != 0xfe ||
        static_cast<unsigned char>(bytes[1]) != 0xfe)
        return std::nullopt;
    const std::size_t stateLength =
        (static_cast<std::size_t>(static_cast<unsigned char>(bytes[8])) << 8) | static_cast<unsigned char>(bytes[9]);
    for (const HeaderLayout& layout : kLayouts) {
        if (static_cast<unsigned char>(bytes[2]) != layout.engineByte) continue;
        const std::size_t end = layout.dataFileLength + 8;
        if (kFileHeaderLength + stateLength < end || bytes.size() < end) return std::nullopt;
        return IndexHeaderState{bigEndian64(bytes, layout.records), bigEndian64(bytes, layout.deleted),
                                bigEndian64(bytes, layout.dataFileLength)};
    }
    return std::nullopt;
}

CopiedFiles readCopiedFiles(const std::string& folder, const std::string& fileStem) {
    CopiedFiles found;
    files::FileDescriptor dir;
    try {
        dir = files::openFolder(folder);
    } catch (const std::exception&) {
        return found;
    }
    for (const auto& [index, data] : {std::pair{".MYI", ".MYD"}, std::pair{".MAI", ".MAD"}}) {
        found.index = readIndexHeader(dir.get(), fileStem + index);
        found.dataFileSize = fileSize(dir.get(), fileStem + data);
        if (found.index || found.dataFileSize) break;
    }
    return found;
}

bool isSkippedRecordMessage(const ResultRow& row) {
    // The storage engine's own messages (lower-case types), not the server's "Error".
    if (row.type != "info" && row.type != "warning" && row.type != "error") return false;
    for (const char* part : {"Skipped", "Wrong bytesec", "Found block", "Found link", "Found wrong", "Deleted block",
                             "Duplicate key", "Wrong CRC", "Can't find key", "Not enough memory for blob",
                             "reading datafile", "Wrong record"})
        if (contains(row.text, part)) return true;
    return false;
}

void judgeRowLoss(TableReport& report, const std::optional<CopiedFiles>& copy) {
    std::optional<RowCount> first;
    bool firstFromUseFrm = false;
    std::optional<RowCount> last;
    std::vector<std::string> skipped;
    for (const StatementResult& statement : report.statements) {
        if (statement.verb != "repair") continue;
        for (const ResultRow& row : statement.rows) {
            if (isSkippedRecordMessage(row)) skipped.push_back(row.text);
            const std::optional<RowCount> count = rowsChanged(row);
            if (!count) continue;
            if (!first) {
                first = count;
                firstFromUseFrm = fromUseFrm(statement);
            }
            last = count;
        }
    }
    const IndexHeaderState* header = copy && copy->index ? &*copy->index : nullptr;
    const std::uint64_t* dataSize = copy && copy->dataFileSize ? &*copy->dataFileSize : nullptr;

    // A USE_FRM repair counts from an empty index: its "from" is no count.
    report.rowsBefore = first && !firstFromUseFrm ? std::optional(first->before)
                        : header != nullptr       ? std::optional(header->records)
                                                  : std::nullopt;
    report.rowsAfter = last ? std::optional(last->after) : std::nullopt;
    if (!last) report.rowsBefore.reset();  // the repair left the count as it was

    const bool compared = header != nullptr && dataSize != nullptr;
    std::string evidence;
    if (last && !report.rowsBefore) addNote(evidence, "onarımdan önceki satır sayısı bilinmiyor");
    if (compared) {
        addNote(evidence, "kopyadaki dizin başlığı " + std::to_string(header->records) + " satır ve " +
                              std::to_string(header->dataFileLength) + " bayt veri kaydetmiş, kopyadaki veri dosyası " +
                              std::to_string(*dataSize) + " bayt");
    } else if (copy) {
        if (header == nullptr) addNote(evidence, "kopyada okunur dizin başlığı yok");
        if (dataSize == nullptr) addNote(evidence, "kopyada veri dosyası yok");
    } else {
        addNote(evidence, "karşılaştırılacak kopya yok");
    }
    const CheckFindings check = checkFindings(report.statements);
    if (check.dataFileShort) addNote(evidence, *check.dataFileShort);
    // The index held as many keys as the repair found rows, and the counter
    // alone said more: the rows the counter lost were never in the index.
    const bool keysMatch = check.keys && report.rowsBefore && report.rowsAfter &&
                           check.keysOf == *report.rowsBefore && check.keysFound == *report.rowsAfter;
    if (keysMatch) addNote(evidence, *check.keys);
    constexpr std::size_t kShown = 5;
    for (std::size_t i = 0; i < skipped.size() && i < kShown; ++i) addNote(evidence, skipped[i]);
    if (skipped.size() > kShown) addNote(evidence, "ve " + std::to_string(skipped.size() - kShown) + " ileti daha");

    const bool dataCut = (compared && *dataSize < header->dataFileLength) || check.dataFileShort;
    const bool dataWhole = compared && *dataSize >= header->dataFileLength;
    if (!report.rowsBefore || !report.rowsAfter || *report.rowsAfter >= *report.rowsBefore) {
        // No count dropped; records skipped may still be rows that were never counted.
        report.rowLoss = skipped.empty() ? RowLoss::None : RowLoss::Unknown;
    } else if (!skipped.empty() || dataCut) {
        report.rowLoss = RowLoss::Lost;
    } else if (dataWhole || keysMatch) {
        report.rowLoss = RowLoss::CounterCorrected;
        addNote(evidence, "onarım hiçbir kaydı atlamadı");
    } else {
        report.rowLoss = RowLoss::Unknown;
    }
    report.rowLossEvidence = report.rowLoss == RowLoss::None ? std::string() : evidence;
}

}  // namespace zrk
