#pragma once
// TCP ports on 127.0.0.1 for the tests of connection attempts: one that
// refuses, one that accepts and never answers, one that answers nonsense.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace zrk::test {

// A TCP socket on 127.0.0.1. Bound only: connecting is refused. Listening:
// the kernel accepts connections that nobody ever answers. Answering: each
// client accepted gets `answer` and the connection is closed.
class LocalPort {
public:
    enum class Mode { Closed, Silent };
    explicit LocalPort(bool listening) : LocalPort(listening ? Mode::Silent : Mode::Closed) {}
    explicit LocalPort(Mode mode) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
        if (mode == Mode::Silent) {
            EXPECT_EQ(::listen(fd_, 4), 0);
        }
    }
    ~LocalPort() {
        for (const int client : clients_) ::close(client);
        ::close(fd_);
    }
    LocalPort(const LocalPort&) = delete;
    LocalPort& operator=(const LocalPort&) = delete;

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    unsigned short port() const { return port_; }

    // Waits up to `limit` for a client to connect and takes it, sending
    // `answer` when given (and then closing it); returns whether one came.
    bool takeClient(std::chrono::milliseconds limit, const std::string* answer = nullptr) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(limit.count())) != 1) return false;
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return false;
        if (answer == nullptr) {
            clients_.push_back(client);  // held open, never answered
            return true;
        }
        [[maybe_unused]] const ssize_t sent = ::send(client, answer->data(), answer->size(), MSG_NOSIGNAL);
        ::close(client);
        return true;
    }

private:
    int fd_;
    unsigned short port_ = 0;
    std::vector<int> clients_;
};

}  // namespace zrk::test
