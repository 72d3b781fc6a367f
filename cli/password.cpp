#include "cli/password.h"

#include <fstream>
#include <stdexcept>

namespace zrk::cli {

std::string readPasswordFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Parola dosyası okunamadı: " + path.string());
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::optional<std::string> passwordFileWarning(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::perms permissions = fs::status(path, error).permissions();
    if (error) return std::nullopt;
    const fs::perms others = fs::perms::group_read | fs::perms::others_read;
    if ((permissions & others) == fs::perms::none) return std::nullopt;
    return "Uyarı: parola dosyasını başka kullanıcılar da okuyabilir: " + path.string() +
           " (chmod 600 ile yalnız sahibine açın)";
}

}  // namespace zrk::cli
