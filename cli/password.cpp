#include "cli/password.h"

#include <fstream>
#include <stdexcept>

#include "platform/system.h"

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
    if (platform::othersMayRead(path) != true) return std::nullopt;
    return "Uyarı: parola dosyasını başka kullanıcılar da okuyabilir: " + path.string() + " (" +
           platform::ownerOnlyAdvice() + ")";
}

}  // namespace zrk::cli
