/*
 * Builds the settings path from the running executable's folder.
 */
#include "settings/settings_path.h"

#include "platform/system.h"

namespace zrk::settings {

std::filesystem::path executableFolder() {
    return platform::executablePath().parent_path();
}

std::filesystem::path settingsFilePath() { return executableFolder() / "Ayarlar" / "ZRK-WIN32.INI"; }

}  // namespace zrk::settings
