// The password typed at the Windows console: no echo, and Ctrl+C read as a
// key (processed input off) so that it ends the question, not the program.
#include "cli/password.h"

#include <stdexcept>

#include "platform/windows/console_input.h"

namespace zrk::cli {

std::string askPasswordOnTerminal(Terminal& terminal) {
    namespace win32 = platform::win32;
    const HANDLE input = win32::handleOf(terminal.fd());
    DWORD saved = 0;
    if (!GetConsoleMode(input, &saved)) throw std::runtime_error("Parola sorulamıyor: giriş bir uçbirim değil");
    terminal.write("Parola: ");
    SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT));
    win32::LineEnd end;
    std::optional<std::string> password = win32::readConsoleLine(input, nullptr, false, nullptr, &end);
    SetConsoleMode(input, saved);
    terminal.write("\n");
    if (end.interrupted) throw std::runtime_error("Parola girilmedi");
    return password.value_or(std::string());
}

}  // namespace zrk::cli
