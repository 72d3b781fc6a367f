#pragma once
// Where the settings file lives: in Ayarlar/ beside the running executable.

#include <filesystem>

namespace zrk::settings {

// The folder of the running executable.
std::filesystem::path executableFolder();
// executableFolder() / "Ayarlar" / "ZRK-WIN32.INI".
std::filesystem::path settingsFilePath();

}  // namespace zrk::settings
