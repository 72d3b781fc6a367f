// cli/console.h on Windows: the console itself (CONIN$ and CONOUT$) for
// questions and the password; stdout and stderr carry UTF-8 bytes, shown as
// such by a console switched to the UTF-8 output code page.
#include "cli/console.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>

#include "platform/windows/console_input.h"

namespace zrk::platform::win32 {

void writeConsole(HANDLE output, std::string_view text) {
    const std::wstring wideText = wide(text);
    std::size_t done = 0;
    while (done < wideText.size()) {
        DWORD written = 0;
        if (!WriteConsoleW(output, wideText.data() + done, static_cast<DWORD>(wideText.size() - done), &written,
                           nullptr) ||
            written == 0)
            return;
        done += written;
    }
}

std::optional<std::string> readConsoleLine(HANDLE input, HANDLE output, bool echo, const StopSwitch* stop,
                                           LineEnd* end) {
    std::wstring line;
    for (;;) {
        // Waits in short steps so that a stop request ends the question.
        if (stop != nullptr && stop->requested()) return std::nullopt;
        const DWORD ready = WaitForSingleObject(input, 200);
        if (ready == WAIT_TIMEOUT) continue;
        if (ready != WAIT_OBJECT_0) return std::nullopt;
        INPUT_RECORD record{};
        DWORD got = 0;
        if (!ReadConsoleInputW(input, &record, 1, &got)) return std::nullopt;
        if (got == 0 || record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
        const wchar_t c = record.Event.KeyEvent.uChar.UnicodeChar;
        if (c == 0) continue;
        if (c == L'\r' || c == L'\n') {
            if (echo) writeConsole(output, "\n");
            return narrow(line);
        }
        if (c == 3) {  // Ctrl+C
            if (end != nullptr) end->interrupted = true;
            return std::nullopt;
        }
        if (c == 26) return std::nullopt;  // Ctrl+Z: the end of input
        if (c == L'\b') {
            if (line.empty()) continue;
            // A whole character: a surrogate pair is two UTF-16 units.
            const bool pair = line.size() >= 2 && line.back() >= 0xDC00 && line.back() <= 0xDFFF;
            line.resize(line.size() - (pair ? 2 : 1));
            if (echo) writeConsole(output, "\b \b");
            continue;
        }
        for (WORD repeat = record.Event.KeyEvent.wRepeatCount; repeat > 0; --repeat) {
            line += c;
            if (echo) writeConsole(output, narrow(std::wstring_view(&c, 1)));
        }
    }
}

}  // namespace zrk::platform::win32

namespace zrk::cli {
namespace {

namespace win32 = platform::win32;

class ConsoleTerminal final : public Terminal {
public:
    ConsoleTerminal(HANDLE input, HANDLE output, int inputFd) : input_(input), output_(output), inputFd_(inputFd) {}
    ~ConsoleTerminal() override {
        ::_close(inputFd_);  // and with it the input handle
        CloseHandle(output_);
    }
    ConsoleTerminal(const ConsoleTerminal&) = delete;
    ConsoleTerminal& operator=(const ConsoleTerminal&) = delete;

    void write(std::string_view text) override { win32::writeConsole(output_, text); }
    std::optional<std::string> readLine(const StopSwitch* stop) override {
        return win32::readConsoleLine(input_, output_, true, stop);
    }
    int fd() const override { return inputFd_; }

private:
    HANDLE input_;
    HANDLE output_;
    int inputFd_;
};

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

}  // namespace

std::unique_ptr<Terminal> openControllingTerminal() {
    const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    if (!isConsole(input)) {
        if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
        return nullptr;
    }
    const HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (!isConsole(output)) {
        CloseHandle(input);
        if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
        return nullptr;
    }
    const int fd = win32::adopt(input, false);
    if (fd < 0) {
        CloseHandle(output);
        return nullptr;
    }
    return std::make_unique<ConsoleTerminal>(input, output, fd);
}

Console systemConsole(Terminal* terminal) {
    // Our text is UTF-8 and our line ends are LF, on a console as in a file or pipe.
    static_cast<void>(::_setmode(::_fileno(stdout), _O_BINARY));
    static_cast<void>(::_setmode(::_fileno(stderr), _O_BINARY));
    Console console{std::cout, std::cerr};
    console.terminal = terminal;
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    console.outputIsTerminal = isConsole(out);
    console.errorIsTerminal = isConsole(err);
    if (console.outputIsTerminal || console.errorIsTerminal || terminal != nullptr) SetConsoleOutputCP(CP_UTF8);
    for (const HANDLE handle : {out, err}) {
        DWORD mode = 0;
        // The progress line is redrawn with "\r" and an erase-line sequence.
        if (isConsole(handle) && GetConsoleMode(handle, &mode))
            SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (console.errorIsTerminal && GetConsoleScreenBufferInfo(err, &info)) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) console.errorColumns = static_cast<std::size_t>(columns);
    }
    return console;
}

}  // namespace zrk::cli
