#include "maintenance/row_loss.h"

#include <algorithm>
#include <array>
#include <regex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "files/folder.h"
#include "platform/system.h"
#include "maintenance/repair.h"
#include "maintenance/table_backup.h"  // partitionNames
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

// One table's, or one partition's, index header and data file size.
struct OneFileSet {
    std::optional<IndexHeaderState> index;
    std::optional<std::uint64_t> dataFileSize;
    std::string dataFileName;
};

OneFileSet readFileSet(int folder, const std::string& stem) {
    OneFileSet found;
    for (const auto& [index, data] : {std::pair{".MYI", ".MYD"}, std::pair{".MAI", ".MAD"}}) {
        found.index = readIndexHeader(folder, stem + index);
        found.dataFileSize = fileSize(folder, stem + data);
        found.dataFileName = stem + data;
        if (found.index || found.dataFileSize) break;
    }
    return found;
}

// The partitions named by the copy's `.par` file; nothing when it holds none.
std::optional<std::vector<std::string>> copiedPartitions(int folder, const std::string& fileStem) {
    const files::FileDescriptor par = openCopied(folder, fileStem + ".par");
    if (!par.valid()) return std::nullopt;
    std::string bytes;
    char buffer[8192];
    constexpr std::size_t kLargest = 1 << 20;  // far more than the names of the 8192 partitions a table may have
    for (long long got; bytes.size() < kLargest &&
                        (got = platform::readAt(par.get(), buffer, sizeof buffer, bytes.size())) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(got));
    return partitionNames(bytes);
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
    // "marked as crashed and last repair failed": a repair (the server's own,
    // when a statement opened the table) rewrote part of the files before the
    // copy, so its header and key count need not be the table's as it was.
    bool earlierRepairFailed = false;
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
            if (contains(row.text, "last repair failed") || contains(row.text, "last (automatic?) repair failed"))
                found.earlierRepairFailed = true;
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
    const std::optional<std::vector<std::string>> partitions = copiedPartitions(dir.get(), fileStem);
    if (!partitions) {
        const OneFileSet files = readFileSet(dir.get(), fileStem);
        found.index = files.index;
        found.dataFileSize = files.dataFileSize;
        return found;
    }
    found.partitions = partitions->size();
    found.index = IndexHeaderState{};
    found.dataFileSize = 0;
    for (const std::string& partition : *partitions) {
        const OneFileSet files = readFileSet(dir.get(), fileStem + "#P#" + partition);
        if (files.index && found.index) {
            found.index->records += files.index->records;
            found.index->deleted += files.index->deleted;
            found.index->dataFileLength += files.index->dataFileLength;
        } else {
            found.index.reset();
        }
        if (files.dataFileSize && found.dataFileSize) *found.dataFileSize += *files.dataFileSize;
        else found.dataFileSize.reset();
        if (files.index && files.dataFileSize && *files.dataFileSize < files.index->dataFileLength)
            found.shortDataFiles.push_back(files.dataFileName + " " + std::to_string(*files.dataFileSize) +
                                           " bayt, dizin başlığı " + std::to_string(files.index->dataFileLength) +
                                           " bayt kaydetmiş");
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
    // Each repair statement's counts, summed over the partitions it printed a line for.
    struct Counted {
        std::uint64_t before = 0, after = 0;
        std::size_t lines = 0;
        bool useFrm = false;
    };
    std::vector<Counted> counted;
    std::vector<std::string> skipped;
    for (const StatementResult& statement : report.statements) {
        if (statement.verb != "repair") continue;
        Counted sums{0, 0, 0, fromUseFrm(statement)};
        for (const ResultRow& row : statement.rows) {
            if (isSkippedRecordMessage(row)) skipped.push_back(row.text);
            const std::optional<RowCount> count = rowsChanged(row);
            if (!count) continue;
            sums.before += count->before;
            sums.after += count->after;
            ++sums.lines;
        }
        if (sums.lines > 0) counted.push_back(sums);
    }
    const IndexHeaderState* header = copy && copy->index ? &*copy->index : nullptr;
    const std::uint64_t* dataSize = copy && copy->dataFileSize ? &*copy->dataFileSize : nullptr;
    const bool partitioned = (copy && copy->partitions > 0) ||
                             std::any_of(counted.begin(), counted.end(), [](const Counted& c) { return c.lines > 1; });

    // A USE_FRM repair counts from an empty index: its "from" is no count.
    std::optional<std::uint64_t> before;
    std::optional<std::uint64_t> after;
    if (!counted.empty() && !partitioned) {
        before = !counted.front().useFrm ? std::optional(counted.front().before)
                 : header != nullptr     ? std::optional(header->records)
                                         : std::nullopt;
        after = counted.back().after;
    } else if (!counted.empty()) {
        // Partitions whose count did not change print no line: the whole
        // table's count is the copy's headers' sum, changed by each repair.
        before = header != nullptr          ? std::optional(header->records)
                 : !counted.front().useFrm ? std::optional(counted.front().before)
                                           : std::nullopt;
        after = before;
        for (const Counted& statement : counted) {
            if (statement.useFrm)  // counts afresh only the partitions it printed
                after = copy && statement.lines == copy->partitions ? std::optional(statement.after) : std::nullopt;
            else if (after && *after + statement.after >= statement.before)
                after = *after + statement.after - statement.before;
            else
                after.reset();
        }
    }
    report.rowsBefore = before;
    report.rowsAfter = after;

    const bool compared = header != nullptr && dataSize != nullptr;
    std::string evidence;
    if (!counted.empty() && !before) addNote(evidence, "onarımdan önceki satır sayısı bilinmiyor");
    if (partitioned && header == nullptr && before)
        addNote(evidence, "bölümlerden yalnız satır sayısı değişenler sayıldı");
    if (compared && copy->partitions > 0) {
        addNote(evidence, "kopyadaki " + std::to_string(copy->partitions) + " bölümün dizin başlıkları " +
                              std::to_string(header->records) + " satır ve " + std::to_string(header->dataFileLength) +
                              " bayt veri kaydetmiş, veri dosyaları " + std::to_string(*dataSize) + " bayt");
    } else if (compared) {
        addNote(evidence, "kopyadaki dizin başlığı " + std::to_string(header->records) + " satır ve " +
                              std::to_string(header->dataFileLength) + " bayt veri kaydetmiş, kopyadaki veri dosyası " +
                              std::to_string(*dataSize) + " bayt");
    } else if (copy) {
        const std::string some = copy->partitions > 0 ? "bazı bölümlerin " : "";
        if (header == nullptr) addNote(evidence, "kopyada " + some + "okunur dizin başlığı yok");
        if (dataSize == nullptr) addNote(evidence, "kopyada " + some + "veri dosyası yok");
    } else {
        addNote(evidence, "karşılaştırılacak kopya yok");
    }
    if (copy)
        for (const std::string& shortFile : copy->shortDataFiles) addNote(evidence, "kopyada " + shortFile);
    const CheckFindings check = checkFindings(report.statements);
    if (check.dataFileShort) addNote(evidence, *check.dataFileShort);
    // The index held as many keys as the repair found rows, and the counter
    // alone said more: the rows the counter lost were never in the index.
    const bool keysMatch = check.keys && before && after && check.keysOf == *before && check.keysFound == *after;
    if (keysMatch) addNote(evidence, *check.keys);
    if (check.earlierRepairFailed)
        addNote(evidence, "tabloya daha önce yarıda kalan bir onarım dokunmuş (last repair failed): kopyadaki başlık ve "
                          "anahtar sayısı tablonun ilk halini göstermeyebilir");
    constexpr std::size_t kShown = 5;
    for (std::size_t i = 0; i < skipped.size() && i < kShown; ++i) addNote(evidence, skipped[i]);
    if (skipped.size() > kShown) addNote(evidence, "ve " + std::to_string(skipped.size() - kShown) + " ileti daha");

    const bool shortInCopy = copy && !copy->shortDataFiles.empty();
    const bool dataCut = (compared && *dataSize < header->dataFileLength) || shortInCopy || check.dataFileShort;
    const bool dataWhole = compared && *dataSize >= header->dataFileLength && !shortInCopy;
    // No line at all: no count changed, in any partition.
    const bool countsKnown = counted.empty() || (before && after);
    const bool usedFrm = std::any_of(counted.begin(), counted.end(), [](const Counted& c) { return c.useFrm; });
    const bool grew = before && after && *after > *before;
    const bool indexRebuilt =
        usedFrm && after && skipped.empty() && !dataCut && !grew && (!before || *after == *before);
    report.droppedRecords.clear();
    if (indexRebuilt) {
        // Rebuilt from the table definition, the index took every record the
        // data file holds: the repair read them all and skipped none.
        report.rowLoss = RowLoss::IndexRebuilt;
        addNote(evidence, "onarım hiçbir kaydı atlamadı");
    } else if (grew && !dataCut) {
        // The counter is older than the data file: a write cut short had put
        // rows there that the counter never took in. What the repair dropped
        // is the record that was being written.
        report.rowLoss = RowLoss::Appeared;
        for (std::size_t i = 0; i < skipped.size() && i < kShown; ++i)
            report.droppedRecords += (i == 0 ? "" : "; ") + skipped[i];
    } else if (grew) {
        // More rows than counted, from a data file shorter than recorded: some may be gone too.
        report.rowLoss = RowLoss::Unknown;
    } else if (countsKnown && (counted.empty() || *after >= *before)) {
        // No count dropped; records skipped may still be rows that were never counted.
        report.rowLoss = skipped.empty() ? RowLoss::None : RowLoss::Unknown;
    } else if (!countsKnown) {
        // A data file found short lost what it no longer holds, unless counts prove otherwise.
        report.rowLoss = dataCut ? RowLoss::Lost : skipped.empty() ? RowLoss::None : RowLoss::Unknown;
    } else if (!skipped.empty() || dataCut) {
        report.rowLoss = RowLoss::Lost;
    } else if ((dataWhole || keysMatch) && !check.earlierRepairFailed) {
        report.rowLoss = RowLoss::CounterCorrected;
        addNote(evidence, "onarım hiçbir kaydı atlamadı");
    } else {
        report.rowLoss = RowLoss::Unknown;
    }
    report.rowLossEvidence = report.rowLoss == RowLoss::None ? std::string() : evidence;
}

}  // namespace zrk
