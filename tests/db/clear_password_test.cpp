// A server that asks for the password in clear text (or someone in its
// place, on a connection without TLS) must not get it.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <stdexcept>
#include <string>

#include "db/mariadb_connection.h"
#include "tests/support/error_text.h"

namespace zrk::db {
namespace {

// One connection on 127.0.0.1 answered with a handshake that asks for the
// mysql_clear_password method; returns every byte the client sent back.
class ClearPasswordServer {
public:
    ClearPasswordServer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The address has the loopback IP and a zero port, so bind takes any free port and
        // getsockname reads the chosen one back into address; if any step fails, the constructor
        // throws before the server thread exists.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::listen(fd_, 1) != 0)
            throw std::runtime_error("loopback socket");
        port_ = ntohs(address.sin_port);
        // The thread that accepts starts only after listen has succeeded, so a client that
        // connects right after construction is queued, not refused.
        received_ = std::async(std::launch::async, [this] { return serveOne(); });
    }
    ~ClearPasswordServer() { ::close(fd_); }
    ClearPasswordServer(const ClearPasswordServer&) = delete;
    ClearPasswordServer& operator=(const ClearPasswordServer&) = delete;

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    // Blocks until serveOne has returned; as a std::future it can be read only once.
    std::string received() { return received_.get(); }

private:
    int fd_;
    int port_ = 0;
    std::future<std::string> received_;

    // Builds the server's first packet: a body p, then a four-byte header whose first three bytes
    // are p's length, least significant first, and whose last is the sequence number. Here p is 88
    // bytes long, so the header is 88, 0, 0, 0.
    static std::string handshake() {
        std::string p;
        p += '\x0a';
        p += std::string("5.5.5-10.11.0-MariaDB") + '\0';
        p += std::string("\x07\x00\x00\x00", 4);  // connection id
        p += "abcdefgh";                          // first part of the scramble
        p += '\0';
        // The flag word is sent in two halves: its low two bytes go before the collation byte and
        // its high two after the status. No flag here reaches the fourth byte, so that byte is
        // zero.
        const unsigned capabilities = 0x1 | 0x8 | 0x200 | 0x8000 | 0x20000 | 0x80000;
        p += static_cast<char>(capabilities & 0xff);
        p += static_cast<char>((capabilities >> 8) & 0xff);
        p += '\x21';                       // utf8 collation
        p += std::string("\x02\x00", 2);  // status: autocommit
        p += static_cast<char>((capabilities >> 16) & 0xff);
        p += static_cast<char>((capabilities >> 24) & 0xff);
        p += '\x15';                   // scramble length 21
        p += std::string(10, '\0');    // reserved
        // The second part of the scramble: 8 + 12 bytes plus this terminator make the 21 announced
        // above.
        p += std::string("ijklmnopqrst") + '\0';
        // This method name is what the client is asked to authenticate with.
        p += std::string("mysql_clear_password") + '\0';
        std::string packet;
        packet += static_cast<char>(p.size() & 0xff);
        packet += static_cast<char>((p.size() >> 8) & 0xff);
        packet += static_cast<char>((p.size() >> 16) & 0xff);
        packet += '\0';  // sequence number
        return packet + p;
    }

    std::string serveOne() {
        pollfd waiting{fd_, POLLIN, 0};
        // Waits up to 30 s for a client. On a timeout or a failed accept, the result is this
        // marker text and not client bytes.
        if (::poll(&waiting, 1, 30000) != 1) return "no client";
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return "no client";
        const std::string greeting = handshake();
        std::string received;
        if (::write(client, greeting.data(), greeting.size()) == static_cast<ssize_t>(greeting.size())) {
            pollfd reading{client, POLLIN, 0};
            char buffer[4096];
            // Collects everything the client writes until it closes, a read fails, or 5 s pass
            // with nothing to read.
            while (::poll(&reading, 1, 5000) == 1) {
                const ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got <= 0) break;
                received.append(buffer, static_cast<std::size_t>(got));
            }
        }
        ::close(client);
        return received;
    }
};

TEST(MariadbClearPassword, IsNeverSentWithoutTls) {
    ClearPasswordServer server;
    ConnectionSettings settings;
    settings.protocol = "mysql-5";
    settings.host = server.host();
    settings.user = "zrk";
    settings.password = "Gizli-Parola-4711";
    MariaConnection connection;
    connection.configure(settings);
    const std::string error = test::errorOf([&] { connection.setConnected(true); });
    // The refusal must come back as an SQL error that names the requested method.
    EXPECT_EQ(error.rfind("SQL Error: ", 0), 0u) << error;
    EXPECT_NE(error.find("mysql_clear_password"), std::string::npos) << error;
    // received() waits for the server thread, so every byte the client sent is searched for the
    // password.
    EXPECT_EQ(server.received().find(settings.password), std::string::npos) << "the password went out in clear text";
}

}  // namespace
}  // namespace zrk::db
