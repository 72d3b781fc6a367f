#include "db/engine_lock_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "files/folder.h"

namespace zrk::db {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrefix = "zrk-firebird-";

struct LockFolder {
    fs::path path;
    files::FileDescriptor folder;
    bool removeAtExit = false;
};

// Kept open for the life of the process.
LockFolder* made = nullptr;

void removeAtExit() {
    if (made == nullptr || !made->removeAtExit || !made->folder.valid()) return;
    for (const std::string& name : files::namesIn(made->folder.get())) ::unlinkat(made->folder.get(), name.c_str(), 0);
    ::rmdir(made->path.c_str());
}

std::string randomName() {
    std::random_device random;
    static const char digits[] = "0123456789abcdef";
    std::string name = kPrefix;
    for (int i = 0; i < 12; ++i) name += digits[random() % 16];
    return name;
}

// The folder `name` in `parent` when it is a folder (not a link) of ours that
// no one else may enter; an invalid descriptor otherwise.
files::FileDescriptor ourClosedFolder(int parent, const std::string& name) {
    try {
        files::FileDescriptor folder = files::openFolderAt(parent, name);
        struct stat status {};
        if (::fstat(folder.get(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
            (status.st_mode & 077) == 0)
            return folder;
    } catch (const std::system_error&) {
        // A link, or not a folder: not ours to use.
    }
    return {};
}

LockFolder makeLockFolder() {
    std::error_code ignored;
    fs::path base = fs::temp_directory_path(ignored);
    if (base.empty()) base = "/tmp";
    const files::FileDescriptor parent = files::openFolder(base);
    // One per user, kept: our processes share their locks as Firebird's own
    // folder would let them. mkdirat never follows a link in the name's place.
    const std::string mine = kPrefix + std::to_string(::geteuid());
    if (::mkdirat(parent.get(), mine.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), (base / mine).string());
    if (files::FileDescriptor folder = ourClosedFolder(parent.get(), mine); folder.valid())
        return {base / mine, std::move(folder), false};
    // Someone else made that name first, or opened it to others: a new one for this run.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = randomName();
        if (::mkdirat(parent.get(), name.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            throw std::system_error(errno, std::generic_category(), (base / name).string());
        }
        files::FileDescriptor folder = ourClosedFolder(parent.get(), name);
        if (!folder.valid()) throw std::runtime_error((base / name).string() + ": klasör bizim değil ya da başkalarına açık");
        return {base / name, std::move(folder), true};
    }
    throw std::runtime_error(base.string() + " içinde yeni bir ad bulunamadı");
}

}  // namespace

void useOwnFirebirdLockFolder() {
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        try {
            made = new LockFolder(makeLockFolder());
            ::setenv("FIREBIRD_LOCK", made->path.c_str(), 1);
            std::atexit(removeAtExit);
        } catch (const std::exception& error) {
            failure = error.what();
        }
    });
    if (!failure.empty()) throw std::runtime_error("SQL Error: Firebird'ün kilit klasörü oluşturulamadı: " + failure);
}

}  // namespace zrk::db
