#include "db/data_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "db/server_process.h"
#include "files/folder.h"

namespace zrk::db {
namespace fs = std::filesystem;

namespace {

std::string inQuotes(const fs::path& path) { return "\"" + path.string() + "\""; }

// The process that holds a write-conflicting lock on `name` in the folder: 0
// when none, -1 when the holder is in another PID namespace. nullopt when the
// file is absent. The folder's owner may have put anything there: a FIFO or a
// device is refused at once rather than waited on, a link is not followed.
std::optional<pid_t> lockHolder(int folder, const fs::path& folderPath, const char* name) {
    files::FileDescriptor fd;
    try {
        fd = files::openRegularFileIfPresentAt(folder, name);
    } catch (const std::system_error& error) {
        throw std::runtime_error("Veri klasörü " + inQuotes(folderPath) + " içindeki " + name +
                                 " düz bir dosya değil (" + error.what() + ")");
    }
    if (!fd.valid()) return std::nullopt;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;  // l_start 0, l_len 0: the whole file
    const int result = ::fcntl(fd.get(), F_GETLK, &probe);
    if (result != 0 || probe.l_type == F_UNLCK) return pid_t{0};
    return probe.l_pid > 0 ? probe.l_pid : pid_t{-1};
}

std::string procFile(pid_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether `pid` is a private server that this process started (for another
// connection): our child, and without grant tables.
bool isOurPrivateServer(pid_t pid) {
    // "pid (command) state ppid ...": the command may hold spaces and parentheses.
    const std::string stat = procFile(pid, "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    long parent = 0;
    fields >> state >> parent;
    if (parent != ::getpid()) return false;
    return procFile(pid, "cmdline").find(std::string("--skip-grant-tables") + '\0') != std::string::npos;
}

// A server program on this machine that works in `dataDir`: a server changes
// into its data folder, so this finds it also when its Aria log and InnoDB
// files lie elsewhere (aria_log_dir_path, innodb_data_home_dir) and no lock
// in the folder tells of it. Processes we may not look into are not seen.
std::optional<pid_t> serverWorkingIn(const fs::path& dataDir) {
    struct stat folder {};
    if (::stat(dataDir.c_str(), &folder) != 0) return std::nullopt;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string command = procFile(static_cast<pid_t>(std::stol(name)), "comm");
        if (!command.empty() && command.back() == '\n') command.pop_back();
        if (!isServerProgram(command)) continue;
        struct stat working {};
        if (::stat((entry.path() / "cwd").c_str(), &working) == 0 && working.st_dev == folder.st_dev &&
            working.st_ino == folder.st_ino)
            return static_cast<pid_t>(std::stol(name));
    }
    return std::nullopt;
}

}  // namespace

fs::path checkDataFolder(const std::string& dataDir) {
    if (dataDir.empty()) throw std::runtime_error("mysqld-5 için veri klasörü (DB_YOLU) verilmedi");
    std::error_code error;
    const fs::path folder = fs::absolute(dataDir, error).lexically_normal();
    const fs::file_status status = fs::status(folder, error);
    if (!fs::exists(status)) throw std::runtime_error("Veri klasörü " + inQuotes(folder) + " yok");
    if (!fs::is_directory(status)) throw std::runtime_error(inQuotes(folder) + " bir klasör değil");
    if (::geteuid() != 0) {
        // The server would run as us: every file a repair writes would change hands.
        const FileOwner owner = ownerOf(folder);
        if (owner.uid != ::geteuid())
            throw std::runtime_error("Veri klasörü " + inQuotes(folder) + " bu kullanıcıya ait değil (sahibi: " +
                                     owner.name +
                                     "); onarımın yazacağı dosyalar yanlış kullanıcıya ait olurdu. Programı "
                                     "klasörün sahibi olarak ya da root olarak çalıştırın.");
    }
    if (!fs::is_directory(folder / "mysql", error))
        throw std::runtime_error(inQuotes(folder) +
                                 " bir MariaDB veri klasörü değil (\"mysql\" sistem veritabanının klasörü yok)");
    if (::geteuid() != 0 && ::access(folder.c_str(), R_OK | W_OK | X_OK) != 0)
        throw std::runtime_error("Veri klasörüne " + inQuotes(folder) +
                                 " bu kullanıcı yazamıyor; programı klasörün sahibi olarak ya da root olarak çalıştırın");
    return folder;
}

void ensureNoServerHolds(const fs::path& dataDir) {
    files::FileDescriptor folder;
    try {
        folder = files::openFolder(fs::canonical(dataDir));
    } catch (const std::system_error& error) {
        throw std::runtime_error("Veri klasörü " + inQuotes(dataDir) + " açılamadı: " + error.what());
    }
    for (const char* name : {"aria_log_control", "ibdata1"}) {
        const std::optional<pid_t> holder = lockHolder(folder.get(), dataDir, name);
        if (!holder || *holder == 0) continue;
        if (*holder > 0 && isOurPrivateServer(*holder))
            throw std::runtime_error("Veri klasörü " + inQuotes(dataDir) +
                                     " bu programın başka bir mysqld-5 bağlantısıyla zaten açık (süreç " +
                                     std::to_string(*holder) + "); bir veri klasörü aynı anda tek bağlantı alır");
        const std::string process = *holder > 0 ? "süreç " + std::to_string(*holder) + "; " : "";
        throw std::runtime_error("Veri klasörü " + inQuotes(dataDir) + " çalışan bir MariaDB sunucusunun kullanımında (" +
                                 process + name + " dosyasını tutuyor); o sunucuyu durdurun ya da ona mysql-5 ile bağlanın");
    }
    if (const std::optional<pid_t> server = serverWorkingIn(dataDir)) {
        if (isOurPrivateServer(*server))
            throw std::runtime_error("Veri klasörü " + inQuotes(dataDir) +
                                     " bu programın başka bir mysqld-5 bağlantısıyla zaten açık (süreç " +
                                     std::to_string(*server) + "); bir veri klasörü aynı anda tek bağlantı alır");
        throw std::runtime_error("Veri klasörü " + inQuotes(dataDir) + " çalışan bir MariaDB sunucusunun kullanımında (süreç " +
                                 std::to_string(*server) + "; klasörde çalışıyor); o sunucuyu durdurun ya da ona mysql-5 ile bağlanın");
    }
}

FileOwner ownerOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw std::runtime_error(inQuotes(path) + " sahibi okunamadı: " + std::strerror(errno));
    FileOwner owner{info.st_uid, info.st_gid, std::to_string(info.st_uid)};
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(info.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        owner.name = found->pw_name;
    return owner;
}

std::optional<std::uintmax_t> redoLogSize(const fs::path& dataDir) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(dataDir / "ib_logfile0", error);
    if (error || size == 0) return std::nullopt;
    return size;
}

}  // namespace zrk::db
