/*
 * Finds the process at the other end of a session socket. For a Unix socket, the peer credentials
 * give the pid, and that process's /proc comm must name a server program. For TCP, both ends are
 * written in the text form of /proc/net/tcp or tcp6. The row for the server's end of this
 * connection gives a socket inode, and the /proc/PID/fd links of server-program processes are
 * searched for that inode. When a server process's descriptors cannot be read, the answer is a
 * default ServerLocation rather than Elsewhere. openWorkingFolder then opens the found process's
 * working folder.
 */
#include "db/server_process.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zrk::db {
namespace {

// One end of a TCP connection as /proc/net/tcp{,6} prints it: the address's
// 32-bit words as stored, each in hex, then the port.
struct Endpoints {
    std::string local;
    std::string remote;
};

std::string hexWords(const void* address, std::size_t bytes, unsigned port) {
    std::uint32_t words[4] = {};
    std::memcpy(words, address, bytes);
    std::string text;
    char part[16];
    for (std::size_t i = 0; i < bytes / 4; ++i) {
        std::snprintf(part, sizeof part, "%08X", words[i]);
        text += part;
    }
    std::snprintf(part, sizeof part, ":%04X", port);
    return text + part;
}

// The forms the server's end may take: an IPv4 connection accepted on an
// IPv6 socket is listed with mapped addresses in tcp6.
std::vector<std::pair<const char*, std::string>> serverEndForms(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        // The IPv4-mapped form is ten zero bytes, then two 0xff bytes, then the four IPv4 bytes.
        unsigned char mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        std::memcpy(mapped + 12, &in.sin_addr, 4);
        // The forms come in the same order for both ends, so locateServer can pair them by index.
        return {{"/proc/net/tcp", hexWords(&in.sin_addr, 4, ntohs(in.sin_port))},
                {"/proc/net/tcp6", hexWords(mapped, 16, ntohs(in.sin_port))}};
    }
    // Any family other than AF_INET is read as IPv6, and locateServer only gets here with INET or
    // INET6 sockets.
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    return {{"/proc/net/tcp6", hexWords(&in6.sin6_addr, 16, ntohs(in6.sin6_port))}};
}

// The socket inode whose local end is `local` and remote end `remote`; 0 when none.
unsigned long socketInode(const char* table, const std::string& local, const std::string& remote) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, localEnd, remoteEnd, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        // The inode is the tenth field. If the line does not parse that far, inode stays 0, which
        // means none.
        fields >> slot >> localEnd >> remoteEnd >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        // The server owns the socket whose local end is the server's address, so this row is the
        // server's socket, not ours.
        if (localEnd == local && remoteEnd == remote) return inode;
    }
    return 0;
}

std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

enum class Holding { Yes, No, CannotSee };

Holding holdsSocket(const std::string& pid, const std::string& wanted) {
    const std::string folder = "/proc/" + pid + "/fd";
    DIR* entries = ::opendir(folder.c_str());
    // A missing fd folder means the process has ended. Any other failure, such as lacking
    // permission, means we cannot see its descriptors.
    if (entries == nullptr) return errno == ENOENT ? Holding::No : Holding::CannotSee;
    Holding found = Holding::No;
    char target[64];
    while (const dirent* entry = ::readdir(entries)) {
        if (entry->d_name[0] == '.') continue;
        // readlinkat adds no terminator, so the comparison uses the returned length. A link longer
        // than the buffer is cut short and cannot match.
        const ssize_t length = ::readlinkat(::dirfd(entries), entry->d_name, target, sizeof target - 1);
        if (length <= 0) continue;
        if (std::string_view(target, static_cast<std::size_t>(length)) == wanted) {
            found = Holding::Yes;
            break;
        }
    }
    ::closedir(entries);
    return found;
}

ServerLocation ownerOfSocket(unsigned long inode) {
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) return {};
    // This is set when some server process could not be searched. It only matters if no process is
    // found holding the socket.
    bool unseen = false;
    ServerLocation location{ServerLocation::Where::Elsewhere, 0};
    while (const dirent* entry = ::readdir(processes)) {
        const std::string pid = entry->d_name;
        // Only the numeric entries of /proc are processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if (!isServerProgram(firstLine("/proc/" + pid + "/comm"))) continue;
        const Holding holding = holdsSocket(pid, wanted);
        if (holding == Holding::Yes) {
            location = {ServerLocation::Where::ThisMachine, std::stoi(pid)};
            break;
        }
        if (holding == Holding::CannotSee) unseen = true;
    }
    ::closedir(processes);
    // While any server process stayed unreadable, Elsewhere cannot be proven, so the result is the
    // default location.
    if (location.where == ServerLocation::Where::Elsewhere && unseen) return {};
    return location;
}

}  // namespace

bool isServerProgram(std::string_view command) {
    return command.starts_with("mariadbd") || command.starts_with("mysqld");
}

ServerLocation locateServer(int sessionSocket) {
    sockaddr_storage ours{};
    socklen_t size = sizeof ours;
    if (sessionSocket < 0 || ::getsockname(sessionSocket, reinterpret_cast<sockaddr*>(&ours), &size) != 0) return {};
    if (ours.ss_family == AF_UNIX) {
        ucred peer{};
        socklen_t peerSize = sizeof peer;
        if (::getsockopt(sessionSocket, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.pid <= 0) return {};
        // A socket that leads to a forwarder (socat, a proxy) leads elsewhere.
        const std::string command = firstLine("/proc/" + std::to_string(peer.pid) + "/comm");
        // An empty comm means the peer has ended or cannot be read, which leaves the location
        // unknown.
        if (command.empty()) return {};
        if (!isServerProgram(command)) return {ServerLocation::Where::Elsewhere, 0};
        return {ServerLocation::Where::ThisMachine, peer.pid};
    }
    if (ours.ss_family != AF_INET && ours.ss_family != AF_INET6) return {};
    sockaddr_storage theirs{};
    size = sizeof theirs;
    if (::getpeername(sessionSocket, reinterpret_cast<sockaddr*>(&theirs), &size) != 0) return {};
    const auto serverEnds = serverEndForms(theirs);
    const auto ourEnds = serverEndForms(ours);
    for (std::size_t i = 0; i < serverEnds.size(); ++i) {
        const unsigned long inode = socketInode(serverEnds[i].first, serverEnds[i].second, ourEnds[i].second);
        if (inode != 0) return ownerOfSocket(inode);
    }
    // No socket on this machine is the server's end of this connection.
    return {ServerLocation::Where::Elsewhere, 0};
}

FileDescriptor openWorkingFolder(pid_t pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/cwd";
    // O_DIRECTORY makes the open fail on anything but a folder. A failed open hands -1 to
    // FileDescriptor.
    return FileDescriptor(::open(link.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace zrk::db
