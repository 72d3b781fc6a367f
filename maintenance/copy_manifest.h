#pragma once
// The note kept with a copy of tables' files ("kopya.json" in the copy's
// folder): which table and database each set of files is, the engine, when
// it was copied, what the repair after it did, and every file with its size
// and SHA-256, so that a copy can be checked before it is put back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrk {

inline constexpr const char* kManifestName = "kopya.json";

struct CopiedFile {
    std::string name;
    std::uint64_t size = 0;
    std::string sha256;  // lower-case hex
    bool operator==(const CopiedFile&) const = default;
};

struct CopiedTable {
    std::string table;           // the table's name
    std::string database;        // the database's name
    std::string engine;          // "MyISAM" or "Aria", from its files
    std::string time;            // when it was copied, "2026-12-13T14:30:05+0300"
    std::string databaseFolder;  // the database's folder in the server's file-name encoding
    std::string fileStem;        // the table's file name without extension, in the same encoding
    std::string verdict;         // what the repair after the copy did; empty until known
    std::vector<CopiedFile> files;
    bool operator==(const CopiedTable&) const = default;
};

// The tables noted in the manifest of the copy folder open as `folder`;
// empty when it has none. A manifest that cannot be read throws.
std::vector<CopiedTable> readManifest(int folder);

// Adds `table` to the folder's manifest, or replaces the entry of the same
// file stem; the manifest is replaced through the folder, never followed.
void recordInManifest(int folder, const CopiedTable& table);

// Sets the verdict of the table with `fileStem`; nothing when it is not noted.
void recordVerdict(int folder, const std::string& fileStem, const std::string& verdict);

// The size and SHA-256 of each named regular file of the folder.
std::vector<CopiedFile> describeFiles(int folder, const std::vector<std::string>& names);

// The SHA-256 of bytes fed in pieces.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void add(std::string_view bytes);
    std::string hex();  // once, at the end

private:
    void* context_;
};

// "MyISAM" or "Aria" from the names of a table's files; "" when neither.
std::string engineOfFiles(const std::vector<std::string>& names);

// What the manifest says of one table, the JSON way (for tests and reports).
std::string manifestText(const std::vector<CopiedTable>& tables);
std::vector<CopiedTable> parseManifest(std::string_view text);

}  // namespace zrk
