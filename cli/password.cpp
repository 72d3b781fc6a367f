#include "cli/password.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "files/folder.h"
#include "text/utf8.h"

namespace zrk::cli {
namespace {

// Turns echo, line editing and signal keys off for as long as it lives, so
// an interrupt cannot leave the terminal without echo.
class RawTerminal {
public:
    explicit RawTerminal(int fd) : fd_(fd) {
        if (tcgetattr(fd_, &saved_) != 0) throw std::runtime_error("Parola sorulamıyor: giriş bir uçbirim değil");
        termios raw = saved_;
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(fd_, TCSAFLUSH, &raw);
    }
    ~RawTerminal() { tcsetattr(fd_, TCSAFLUSH, &saved_); }
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    const termios& saved() const { return saved_; }

private:
    int fd_;
    termios saved_{};
};

void eraseLastCharacter(std::string& text) {
    // A whole UTF-8 sequence: continuation bytes, then the lead byte.
    while (!text.empty() && text::isUtf8Continuation(text.back())) text.pop_back();
    if (!text.empty()) text.pop_back();
}

}  // namespace

std::string readPasswordFile(const std::filesystem::path& path) {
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
        throw std::runtime_error(failed + " (" + std::strerror(error.code().value()) + ")");
    }
    std::string line = bytes.substr(0, bytes.find('\n'));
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

std::string askPasswordOnTerminal(Terminal& terminal) {
    const int fd = terminal.fd();
    terminal.write("Parola: ");
    std::string password;
    {
        RawTerminal raw(fd);
        const cc_t* keys = raw.saved().c_cc;
        for (;;) {
            char c = 0;
            const ssize_t got = ::read(fd, &c, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0 || c == '\n' || c == '\r') break;
            if (static_cast<cc_t>(c) == keys[VINTR]) {
                terminal.write("\n");
                throw std::runtime_error("Parola girilmedi");
            }
            if (static_cast<cc_t>(c) == keys[VEOF]) break;
            if (static_cast<cc_t>(c) == keys[VERASE] || c == '\b') {
                eraseLastCharacter(password);
            } else if (static_cast<cc_t>(c) == keys[VKILL]) {
                password.clear();
            } else {
                password += c;
            }
        }
    }
    terminal.write("\n");
    return password;
}

}  // namespace zrk::cli
