#pragma once
// One line typed at the Windows console, read key by key so that echo is
// ours to give or withhold and a stop request can end the wait.

#include <optional>
#include <string>

#include "maintenance/stop_switch.h"
#include "platform/windows/win32.h"

namespace zrk::platform::win32 {

struct LineEnd {
    bool interrupted = false;  // Ctrl+C typed (only seen while processed input is off)
};

// nullopt at the end of input, on an error or once `stop` is requested.
std::optional<std::string> readConsoleLine(HANDLE input, HANDLE output, bool echo, const StopSwitch* stop,
                                           LineEnd* end = nullptr);

// Writes UTF-8 text to the console as UTF-16, whatever its code page.
void writeConsole(HANDLE output, std::string_view text);

}  // namespace zrk::platform::win32
