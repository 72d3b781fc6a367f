#pragma once
// Where the password comes from when it is not the settings file's.

#include <filesystem>
#include <ostream>
#include <string>

namespace zrk::cli {

// The first line of the file, without its line ending.
std::string readPasswordFile(const std::filesystem::path& path);

// Asks on the terminal `fd` without echo, the prompt on `prompt`. Erase and
// kill keys work; the interrupt key (Ctrl-C) cancels with an error. The
// terminal's settings are restored however the function leaves.
std::string askPasswordOnTerminal(int fd, std::ostream& prompt);

}  // namespace zrk::cli
