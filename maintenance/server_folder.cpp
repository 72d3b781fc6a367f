#include "maintenance/server_folder.h"

#include <sys/stat.h>

#include <stdexcept>

namespace zrk {

bool requireServerWorksIn(const ServerLocation& server, const std::string& serverDataDir) {
    switch (server.where) {
    case ServerLocation::Where::Unknown: return false;
    case ServerLocation::Where::Elsewhere:
        throw std::runtime_error("sunucu bu makinede değil: bağlantının öbür ucu bu makinedeki bir sunucu süreci değil");
    case ServerLocation::Where::ThisMachine: break;
    }
    // A MariaDB server works in its data folder; /proc shows which folder that is.
    struct stat working {};
    struct stat named {};
    if (::stat(("/proc/" + std::to_string(server.pid) + "/cwd").c_str(), &working) != 0) return false;
    if (::stat(serverDataDir.c_str(), &named) != 0 || working.st_dev != named.st_dev || working.st_ino != named.st_ino)
        throw std::runtime_error("sunucunun bildirdiği veri klasörü (" + serverDataDir +
                                 ") bu makinede o sunucunun çalıştığı klasör değil");
    return true;
}

}  // namespace zrk
