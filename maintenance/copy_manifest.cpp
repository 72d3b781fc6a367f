/*
 * Reads, writes and checks the JSON note of a copy folder. Entries are found by file stem: each
 * recording step reads the whole note, changes one entry and writes the whole text back. File
 * sizes and SHA-256 digests come from streaming each file once through OpenSSL's EVP digest, whose
 * context the Sha256 class keeps as an opaque pointer.
 */
#include "maintenance/copy_manifest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "files/chunks.h"
#include "files/folder.h"

namespace zrk {
namespace {

using Json = nlohmann::json;

// A note names a few files per table: far below this, whatever the table.
constexpr std::size_t kLargestManifest = 16 << 20;

// A missing key or a value of another type gives "" instead of throwing: an entry with "table": 5
// reads as table "".
std::string textOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// A null context or a failed digest setup throws here, so add() and hex() always work on an
// initialised SHA-256 context.
Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (context_ == nullptr || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 hesaplanamıyor");
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Sha256::add(std::string_view bytes) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes.data(), bytes.size());
}

// Finishes the digest and writes each byte as two lower-case hex digits, high nibble first: byte
// 0xA3 gives "a3". SHA-256 gives 32 bytes, so the text is 64 characters.
std::string Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &length);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0x0f];
    }
    return text;
}

// Aria is tested first: names with both ".MAD" and ".MYD" give "Aria". The suffix test is
// case-sensitive, so "t.myd" alone gives "".
std::string engineOfFiles(const std::vector<std::string>& names) {
    const auto any = [&names](const char* extension) {
        return std::any_of(names.begin(), names.end(), [extension](const std::string& name) { return name.ends_with(extension); });
    };
    if (any(".MAD") || any(".MAI")) return "Aria";
    if (any(".MYD") || any(".MYI")) return "MyISAM";
    return "";
}

std::string manifestText(const std::vector<CopiedTable>& tables) {
    Json list = Json::array();
    for (const CopiedTable& table : tables) {
        Json files = Json::array();
        for (const CopiedFile& file : table.files)
            files.push_back({{"name", file.name}, {"size", file.size}, {"sha256", file.sha256}});
        list.push_back({{"table", table.table},
                        {"database", table.database},
                        {"engine", table.engine},
                        {"time", table.time},
                        {"server_database_folder", table.databaseFolder},
                        {"file_stem", table.fileStem},
                        {"verdict", table.verdict},
                        {"files", files}});
    }
    // The replace handler substitutes invalid UTF-8 in names instead of throwing, so a note can
    // always be written. The text is indented by two spaces and ends with a newline.
    return Json{{"tables", list}}.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::vector<CopiedTable> parseManifest(std::string_view text) {
    // Parsing without exceptions marks bad JSON as discarded. Bad JSON, a non-object or a missing
    // or non-array "tables" all give the same "format broken" error.
    const Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("tables") || !document["tables"].is_array())
        throw std::runtime_error(std::string(kManifestName) + " okunamadı: biçimi bozuk");
    std::vector<CopiedTable> tables;
    for (const Json& entry : document["tables"]) {
        if (!entry.is_object()) continue;
        CopiedTable table{textOf(entry, "table"), textOf(entry, "database"), textOf(entry, "engine"),
                          textOf(entry, "time"), textOf(entry, "server_database_folder"), textOf(entry, "file_stem"),
                          textOf(entry, "verdict"), {}};
        if (const auto files = entry.find("files"); files != entry.end() && files->is_array()) {
            for (const Json& file : *files) {
                // A file entry is kept only with a non-negative integer size. "size": -1 or
                // "size": "12" drops that file, not the table.
                if (!file.is_object() || !file.contains("size") || !file["size"].is_number_unsigned()) continue;
                table.files.push_back({textOf(file, "name"), file["size"].get<std::uint64_t>(), textOf(file, "sha256")});
            }
        }
        tables.push_back(std::move(table));
    }
    return tables;
}

// A folder without a note gives an empty list rather than an error. An open failure becomes
// std::runtime_error, and the read stops at 16 MiB.
std::vector<CopiedTable> readManifest(int folder) {
    files::FileDescriptor file;
    try {
        file = files::openRegularFileIfPresentAt(folder, kManifestName);
    } catch (const std::system_error& error) {
        throw std::runtime_error(std::string(kManifestName) + " okunamadı: " + error.what());
    }
    if (!file.valid()) return {};
    return parseManifest(files::readAllBounded(file.get(), kLargestManifest, kManifestName));
}

void recordInManifest(int folder, const CopiedTable& table) {
    std::vector<CopiedTable> tables = readManifest(folder);
    // The file stem is the key: a second copy of the same table replaces its entry in place and
    // keeps its position.
    const auto same = std::find_if(tables.begin(), tables.end(),
                                   [&table](const CopiedTable& noted) { return noted.fileStem == table.fileStem; });
    if (same != tables.end()) *same = table;
    else tables.push_back(table);
    // Written with mode 0600 through the folder descriptor, with the full text of every entry.
    files::replaceFileAt(folder, kManifestName, manifestText(tables), 0600);
}

void recordVerdict(int folder, const std::string& fileStem, const std::string& verdict) {
    std::vector<CopiedTable> tables = readManifest(folder);
    bool found = false;
    // No break: every entry with this stem gets the verdict. If none matches, the file is not
    // rewritten.
    for (CopiedTable& table : tables) {
        if (table.fileStem != fileStem) continue;
        table.verdict = verdict;
        found = true;
    }
    if (found) files::replaceFileAt(folder, kManifestName, manifestText(tables), 0600);
}

// Output keeps the order of `names`, one entry each. The size is counted from the bytes read, not
// taken from file metadata. An absent or non-regular name throws from the open.
std::vector<CopiedFile> describeFiles(int folder, const std::vector<std::string>& names) {
    std::vector<CopiedFile> described;
    for (const std::string& name : names) {
        const files::FileDescriptor file = files::openRegularFileAt(folder, name);
        Sha256 hash;
        std::uint64_t size = 0;
        files::readChunks(file.get(), name, [&](std::string_view bytes) {
            hash.add(bytes);
            size += bytes.size();
        });
        described.push_back({name, size, hash.hex()});
    }
    return described;
}

}  // namespace zrk
