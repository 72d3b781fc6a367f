#include "maintenance/table_backup.h"

#include <unistd.h>

#include <array>
#include <ctime>
#include <stdexcept>
#include <vector>

namespace zrk {
namespace fs = std::filesystem;

namespace {

// The files MyISAM and Aria keep for a table; whichever exist are copied.
constexpr std::array<const char*, 5> kTableFileExtensions{".frm", ".MYD", ".MYI", ".MAD", ".MAI"};

// One path component: the server's encoding leaves no separator in a name,
// but nothing read from the server may reach outside its folder.
void requirePlainName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        throw std::runtime_error("sunucunun bildirdiği dosya adı kullanılamaz: \"" + name + "\"");
}

bool isInside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

fs::path canonicalFolder(const fs::path& folder, const char* what) {
    std::error_code error;
    fs::path found = fs::canonical(folder, error);
    if (error) throw std::runtime_error(std::string(what) + " bulunamadı: " + folder.string() + " (" + error.message() + ")");
    return found;
}

void makePrivateFolder(const fs::path& folder) {
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all);  // table data is for the owner's eyes only
}

}  // namespace

std::string passTimestamp(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    return text;
}

std::string thisHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

FolderBackup::FolderBackup(fs::path root, fs::path localDataDir, std::chrono::system_clock::time_point passStart)
    : localHostName(thisHostName()), root_(std::move(root)), localDataDir_(std::move(localDataDir)),
      stamp_(passTimestamp(passStart)) {}

fs::path FolderBackup::passFolder() {
    if (passFolder_) return *passFolder_;
    fs::create_directories(root_);
    // Two passes may start in the same second: the later one takes the next free name.
    for (int attempt = 1;; ++attempt) {
        const fs::path folder = root_ / (attempt == 1 ? stamp_ : stamp_ + "-" + std::to_string(attempt));
        if (fs::create_directory(folder)) {
            fs::permissions(folder, fs::perms::owner_all);
            passFolder_ = folder;
            return folder;
        }
    }
}

std::string FolderBackup::copy(const TableFiles& table) {
    requirePlainName(table.databaseFolder);
    requirePlainName(table.fileStem);
    if (table.serverHostName != localHostName)
        throw std::runtime_error("sunucu bu makinede değil (" + table.serverHostName + "); dosyalarına ulaşılamıyor");
    const fs::path local = canonicalFolder(localDataDir_, "veri klasörü");
    std::error_code error;
    const fs::path server = fs::canonical(table.serverDataDir, error);
    if (error || server != local)
        throw std::runtime_error("sunucunun veri klasörü (" + table.serverDataDir + ") " + local.string() +
                                 " klasörü değil");
    // The server would take a folder inside its data folder for a database.
    if (isInside(fs::weakly_canonical(root_), local))
        throw std::runtime_error("yedek klasörü veri klasörünün içinde: " + root_.string());

    const fs::path source = local / table.databaseFolder;
    std::lock_guard lock(mutex_);
    std::vector<fs::path> files;
    for (const char* extension : kTableFileExtensions) {
        const fs::path file = source / (table.fileStem + extension);
        if (fs::is_regular_file(file, error)) files.push_back(file);
    }
    if (files.empty()) throw std::runtime_error("tablonun dosyaları bulunamadı: " + (source / table.fileStem).string());

    const fs::path target = passFolder() / table.databaseFolder;
    if (!fs::exists(target)) makePrivateFolder(target);
    for (const fs::path& file : files) {
        const fs::path copied = target / file.filename();
        fs::copy_file(file, copied, fs::copy_options::none);
        fs::permissions(copied, fs::perms::owner_read | fs::perms::owner_write);
    }
    return target.string();
}

}  // namespace zrk
