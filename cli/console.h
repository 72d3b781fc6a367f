#pragma once
// The process's standard streams, the controlling terminal, and what is
// known about them.

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "maintenance/stop_switch.h"

namespace zrk::cli {

// Where questions and the password are asked: the terminal itself, so that
// redirecting stdin, stdout or stderr hides nothing and feeds nothing.
class Terminal {
public:
    virtual ~Terminal() = default;
    virtual void write(std::string_view text) = 0;
    // One line without its ending; nullopt at the end of input or once `stop`
    // is requested.
    virtual std::optional<std::string> readLine(const StopSwitch* stop) = 0;
    // The file descriptor for reading without echo.
    virtual int fd() const = 0;
};

// /dev/tty, or nullptr when the process has none (cron, a service).
std::unique_ptr<Terminal> openControllingTerminal();

struct Console {
    std::ostream& out;
    std::ostream& err;
    Terminal* terminal = nullptr;
    bool outputIsTerminal = false;
    bool errorIsTerminal = false;
    std::size_t errorColumns = 80;
};

// std::cout and std::cerr with the terminal checks of fds 1 and 2.
Console systemConsole(Terminal* terminal);

}  // namespace zrk::cli
