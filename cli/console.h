#pragma once
// The process's standard streams and what is known about them.

#include <cstddef>
#include <istream>
#include <ostream>

namespace zrk::cli {

struct Console {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    int inputFd = 0;
    bool inputIsTerminal = false;
    bool outputIsTerminal = false;
    bool errorIsTerminal = false;
    std::size_t errorColumns = 80;
};

// std::cin, std::cout and std::cerr, with the terminal checks of fds 0, 1 and 2.
Console systemConsole();

}  // namespace zrk::cli
