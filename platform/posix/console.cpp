/*
 * Gives the command line its POSIX console. A ControllingTerminal owns a descriptor for /dev/tty,
 * which it uses to write prompts and read answered lines, and it closes that descriptor when
 * destroyed. systemConsole records whether stdout and stderr are terminals and the stderr width.
 */
#include "cli/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

namespace zrk::cli {
namespace {

class ControllingTerminal final : public Terminal {
public:
    explicit ControllingTerminal(int fd) : fd_(fd) {}
    ~ControllingTerminal() override { ::close(fd_); }
    ControllingTerminal(const ControllingTerminal&) = delete;
    ControllingTerminal& operator=(const ControllingTerminal&) = delete;

    // Loops until every byte is written, because a write may be partial or interrupted. Any other
    // error or a zero-byte write gives up silently.
    void write(std::string_view text) override {
        while (!text.empty()) {
            const ssize_t written = ::write(fd_, text.data(), text.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return;
            text.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    // Reads one byte at a time, and the returned line excludes the '\n'. End of input or a read
    // error returns nullopt and discards any partial line. Because each wait lasts at most 200 ms,
    // a stop request is noticed within about that long.
    std::optional<std::string> readLine(const StopSwitch* stop) override {
        std::string line;
        for (;;) {
            // Waits in short steps so that a stop request ends the question.
            if (stop != nullptr && stop->requested()) return std::nullopt;
            pollfd waiting{fd_, POLLIN, 0};
            const int ready = ::poll(&waiting, 1, 200);
            if (ready < 0 && errno != EINTR) return std::nullopt;
            if (ready <= 0) continue;
            char c = 0;
            const ssize_t got = ::read(fd_, &c, 1);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) return std::nullopt;
            if (c == '\n') return line;
            line += c;
        }
    }

    int fd() const override { return fd_; }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<Terminal> openControllingTerminal() {
    // O_NOCTTY keeps the open from making /dev/tty the process's controlling terminal, and
    // O_CLOEXEC keeps the descriptor out of child programs.
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<ControllingTerminal>(fd);
}

Console systemConsole(Terminal* terminal) {
    Console console{std::cout, std::cerr};
    console.terminal = terminal;
    console.outputIsTerminal = isatty(STDOUT_FILENO) == 1;
    console.errorIsTerminal = isatty(STDERR_FILENO) == 1;
    winsize size{};
    // errorColumns is set only when stderr is a terminal that reports a nonzero width; otherwise
    // it keeps Console's default.
    if (console.errorIsTerminal && ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        console.errorColumns = size.ws_col;
    return console;
}

}  // namespace zrk::cli
