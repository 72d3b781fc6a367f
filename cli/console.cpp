/*
 * Builds a Console over std::cin, std::cout and std::cerr, recording which standard descriptors
 * are terminals and, for a terminal stderr, its width.
 */
#include "cli/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>

namespace zrk::cli {

Console systemConsole() {
    Console console{std::cin, std::cout, std::cerr};
    console.inputFd = STDIN_FILENO;
    console.inputIsTerminal = isatty(STDIN_FILENO) == 1;
    console.outputIsTerminal = isatty(STDOUT_FILENO) == 1;
    console.errorIsTerminal = isatty(STDERR_FILENO) == 1;
    winsize size{};
    // The width comes only from a terminal stderr reporting a nonzero column count; otherwise
    // errorColumns keeps its default.
    if (console.errorIsTerminal && ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        console.errorColumns = size.ws_col;
    return console;
}

}  // namespace zrk::cli
