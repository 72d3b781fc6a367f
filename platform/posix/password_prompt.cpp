/*
 * Reads a password from the terminal one byte at a time, with echo, line editing and signal keys
 * off, and applies the terminal's own interrupt, end-of-file, erase and kill keys by hand.
 * Everything read goes into the password except those keys, a backspace and the line end.
 */
#include "cli/password.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "text/utf8.h"

namespace zrk::cli {
namespace {

// Turns echo, line editing and signal keys off for as long as it lives, so
// an interrupt cannot leave the terminal without echo.
class RawTerminal {
public:
    explicit RawTerminal(int fd) : fd_(fd) {
        // tcgetattr fails on a descriptor that is not a terminal, which is reported before
        // anything is changed.
        if (tcgetattr(fd_, &saved_) != 0) throw std::runtime_error("Parola sorulamıyor: giriş bir uçbirim değil");
        termios raw = saved_;
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG);
        // With VMIN 1 and VTIME 0 each read returns as soon as one byte arrives.
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        // TCSAFLUSH also discards input typed before the prompt.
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

// Removes a whole UTF-8 character: "é" is 0xC3 0xA9, so 0xA9 is popped as a continuation byte and
// then the lead 0xC3. An ASCII last byte is popped alone.
void eraseLastCharacter(std::string& text) {
    // A whole UTF-8 sequence: continuation bytes, then the lead byte.
    while (!text.empty() && text::isUtf8Continuation(text.back())) text.pop_back();
    if (!text.empty()) text.pop_back();
}

}  // namespace

std::string askPasswordOnTerminal(Terminal& terminal) {
    const int fd = terminal.fd();
    terminal.write("Parola: ");
    std::string password;
    {
        RawTerminal raw(fd);
        // The special keys come from the saved settings, the ones the user's terminal is
        // configured with.
        const cc_t* keys = raw.saved().c_cc;
        for (;;) {
            char c = 0;
            const ssize_t got = ::read(fd, &c, 1);
            if (got < 0 && errno == EINTR) continue;
            // End of input (got 0) or a read error ends the password as typed so far.
            if (got <= 0 || c == '\n' || c == '\r') break;
            // With ISIG off, the interrupt key arrives as a byte; the throw leaves the block, and
            // the RawTerminal destructor restores the terminal.
            if (static_cast<cc_t>(c) == keys[VINTR]) {
                terminal.write("\n");
                throw std::runtime_error("Parola girilmedi");
            }
            if (static_cast<cc_t>(c) == keys[VEOF]) break;
            // A backspace byte erases as well, whatever VERASE is set to.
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
