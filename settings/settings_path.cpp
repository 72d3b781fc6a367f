#include "settings/settings_path.h"

#include <stdexcept>
#include <system_error>

namespace zrk::settings {

std::filesystem::path executableFolder() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw std::runtime_error("Programın klasörü bulunamadı: " + error.message());
    return executable.parent_path();
}

std::filesystem::path settingsFilePath() { return executableFolder() / "Ayarlar" / "ZRK-WIN32.INI"; }

}  // namespace zrk::settings
