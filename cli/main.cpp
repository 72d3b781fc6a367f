// zrktamir-cli: the maintenance passes from a terminal, cron or a script.

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/options.h"
#include "cli/run.h"
#include "db/core_dumps.h"
#include "db/termination.h"

// Runs zrktamir-cli: parses the arguments, prints what the parser produced, then runs on a console
// over the standard streams and the controlling terminal.
int main(int argc, char** argv) {
    zrk::db::disableCoreDumps();  // before any password is read
    zrk::db::installTerminationHandlers();
    std::ios::sync_with_stdio(false);
    try {
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        const zrk::cli::ParsedCommandLine parsed = zrk::cli::parseCommandLine(arguments);
        // The parser's text is printed before deciding whether to run at all.
        std::cout << parsed.out;
        std::cerr << parsed.err;
        // No options means nothing to run, and the parser's exit code stands.
        if (!parsed.options) return parsed.exitCode;
        const auto terminal = zrk::cli::openControllingTerminal();
        zrk::cli::Console console = zrk::cli::systemConsole(terminal.get());
        return zrk::cli::run(*parsed.options, console);
    } catch (const std::exception& error) {
        // Any exception ends the run with its message on stderr and kExitFailed.
        std::cerr << error.what() << '\n';
    } catch (...) {
        std::cerr << "Beklenmeyen hata\n";
    }
    return zrk::cli::kExitFailed;
}
