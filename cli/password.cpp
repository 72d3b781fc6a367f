/*
 * Reads a password from the first line of a file within size and file-type limits, turns each kind
 * of failure into one Turkish message, and warns when other users may read the file.
 */
#include "cli/password.h"

#include <stdexcept>
#include <string>
#include <system_error>

#include "files/folder.h"
#include "platform/system.h"

namespace zrk::cli {

std::string readPasswordFile(const std::filesystem::path& path) {
    // 1 << 20 bytes is 1 MiB, the limit the message below names.
    constexpr std::size_t kLargest = 1 << 20;
    const std::string failed = "Parola dosyası okunamadı: " + path.string();
    std::string bytes;
    try {
        const files::FileDescriptor fd = files::openRegularFile(path);
        bytes = files::readAllBounded(fd.get(), kLargest, path.string());
    } catch (const files::NotARegularFile&) {
        throw std::runtime_error(failed + " (düzenli bir dosya değil: FIFO, aygıt ya da klasör)");
    } catch (const files::FileTooLarge&) {
        throw std::runtime_error(failed + " (bir parola dosyası için çok büyük, en çok 1 MiB)");
    } catch (const std::system_error& error) {
        throw std::runtime_error(failed + " (" + platform::systemErrorText(error.code().value()) + ")");
    }
    // With no line break, find gives npos and the whole content is the line; an empty file gives
    // an empty password. A trailing carriage return is dropped so a file saved with CRLF endings
    // works.
    std::string line = bytes.substr(0, bytes.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::optional<std::string> passwordFileWarning(const std::filesystem::path& path) {
    // Only a definite true warns; any other answer gives no warning.
    if (platform::othersMayRead(path) != true) return std::nullopt;
    return "Uyarı: parola dosyasını başka kullanıcılar da okuyabilir: " + path.string() + " (" +
           platform::ownerOnlyAdvice() + ")";
}

}  // namespace zrk::cli
