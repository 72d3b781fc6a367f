// The private server (mysqld-5) and the proof of which process serves a
// session have no Windows implementation yet: they say so in the operator's
// words, and a copy before a repair is refused, as for a server elsewhere.
#include <stdexcept>

#include "db/core_dumps.h"
#include "db/private_server.h"
#include "db/server_process.h"
#include "db/termination.h"

namespace zrk::db {

namespace {
constexpr const char* kUnsupported = "bu sistemde desteklenmiyor";
}

class ChildProcess {};
class PrivateServer::RunFolder {};

PrivateServer::PrivateServer(const PrivateServerOptions&) {
    throw std::runtime_error(std::string("mysqld-5 (özel sunucu) ") + kUnsupported);
}
PrivateServer::~PrivateServer() = default;
pid_t PrivateServer::pid() const { return 0; }
void PrivateServer::requireServes(int) const {}
std::string PrivateServer::endReport(std::chrono::milliseconds) { return {}; }
void PrivateServer::stop(bool) {}

ServerLocation locateServer(int) {
    throw std::runtime_error(std::string("sunucunun bu makinede çalıştığı kanıtlanamıyor: ") + kUnsupported);
}

FileDescriptor openWorkingFolder(pid_t) { return {}; }

bool socketLeadsTo(int, pid_t) { return false; }

bool isServerProgram(std::string_view command) {
    return command == "mysqld" || command == "mariadbd" || command == "mysqld.exe" || command == "mariadbd.exe";
}

// Windows writes no core file of its own accord; Windows Error Reporting
// keeps its dumps where only administrators read them.
void disableCoreDumps() {}

// A console program ends at once when its console closes; Interruption's
// console handler covers the stop requests.
void installTerminationHandlers() {}
void rememberChild(pid_t) {}
void forgetChild(pid_t) {}

}  // namespace zrk::db
