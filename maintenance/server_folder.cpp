/*
 * Proves that a session's server runs on this machine and works in the data folder it reports, by
 * comparing that process's working folder with the folder the reported path resolves to here.
 */
#include "maintenance/server_folder.h"

#include <stdexcept>

#include "platform/system.h"

namespace zrk {

bool requireServerWorksIn(const ServerLocation& server, const std::string& serverDataDir) {
    switch (server.where) {
    case ServerLocation::Where::Unknown: return false;
    case ServerLocation::Where::Elsewhere:
        throw std::runtime_error("sunucu bu makinede değil: bağlantının öbür ucu bu makinedeki bir sunucu süreci değil");
    case ServerLocation::Where::ThisMachine: break;
    }
    // A MariaDB server works in its data folder; the system shows which folder that is.
    platform::FileStatus working;
    platform::FileStatus named;
    // When the process's working folder cannot be looked up, the session cannot tell, so this
    // returns false instead of failing.
    if (platform::statusOfPath(platform::workingFolderOf(server.pid), working) != 0) return false;
    // Folder identities are compared, not path text; a reported folder missing here counts as a
    // mismatch.
    if (platform::statusOfPath(serverDataDir, named) != 0 || working.identity != named.identity)
        throw std::runtime_error("sunucunun bildirdiği veri klasörü (" + serverDataDir +
                                 ") bu makinede o sunucunun çalıştığı klasör değil");
    return true;
}

}  // namespace zrk
