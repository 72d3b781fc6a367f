#pragma once
// Where the password comes from when it is not the settings file's.

#include <filesystem>
#include <optional>
#include <string>

#include "cli/console.h"

namespace zrk::cli {

// The first line of the file, without its line ending. Only a regular file
// of at most 1 MiB is read, and opening it never waits (a FIFO in its place
// would hold a nightly run that no signal ends).
std::string readPasswordFile(const std::filesystem::path& path);

// A warning when other users may read the file (it is still used: refusing
// would break a nightly job over a mode, and the secret is out already).
std::optional<std::string> passwordFileWarning(const std::filesystem::path& path);

// Asks on the terminal without echo. Erase and kill keys work; the interrupt
// key (Ctrl-C) cancels with an error. The terminal's settings are restored
// however the function leaves.
std::string askPasswordOnTerminal(Terminal& terminal);

}  // namespace zrk::cli
