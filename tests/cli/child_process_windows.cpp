// runProgram on Windows: CreateProcessW with stdin from NUL and stdout and
// stderr on pipes, and no console at all, as the task scheduler starts a program.
#include "tests/cli/child_process.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace zrk::test {
namespace {

// The first call only measures, the second fills; empty text returns early because a zero-length
// conversion fails.
std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// One argument quoted as the C runtime splits a command line.
std::wstring quoted(const std::wstring& argument) {
    // Words without blanks or quotes pass unchanged; an empty word becomes "" so it still counts
    // as an argument.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are doubled only before a quote, plus one to escape it: a\"b becomes
        // "a\\\"b".
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// Stops when ReadFile fails, as it does once every write end of the pipe is closed, or reads
// nothing.
std::string readAll(HANDLE pipe) {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    return text;
}

}  // namespace

ChildResult runProgram(const std::string& path, const std::vector<std::string>& arguments) {
    // Handles created with this can be inherited by the child.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0) || !CreatePipe(&errRead, &errWrite, &inherit, 0))
        throw std::runtime_error("CreatePipe failed");
    // The read ends stay with this process; the child gets only write ends.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    const HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                   nullptr);

    // The program path is quoted as the first word, as the C runtime expects argv[0].
    std::wstring commandLine = quoted(wide(path));
    for (const std::string& argument : arguments) commandLine += L" " + quoted(wide(argument));
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nul;
    startup.StartupInfo.hStdOutput = outWrite;
    startup.StartupInfo.hStdError = errWrite;
    // Only these three handles go to the child.
    HANDLE handles[] = {nul, outWrite, errWrite};
    SIZE_T size = 0;
    // This call only reports the size the attribute list needs; the buffer is then allocated and
    // initialised for one attribute.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes(size);
    startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size);
    UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles,
                              nullptr, nullptr);
    PROCESS_INFORMATION process{};
    // Inheritance must be on for the handle list to apply; DETACHED_PROCESS gives the child no
    // console, and the command line buffer is writable as CreateProcessW requires.
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                        DETACHED_PROCESS | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                        &startup.StartupInfo, &process);
    DeleteProcThreadAttributeList(startup.lpAttributeList);
    // The parent's copies of the write ends must be closed, or the pipes would never report their
    // end and readAll would wait forever.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    CloseHandle(nul);
    if (!started) {
        CloseHandle(outRead);
        CloseHandle(errRead);
        throw std::runtime_error("cannot start " + path);
    }
    ChildResult result;
    // Both pipes at once: a child that fills one while we wait on the other would stall.
    std::thread errors([&] { result.err = readAll(errRead); });
    // stdout is read on this thread while the other thread reads stderr.
    result.out = readAll(outRead);
    errors.join();
    CloseHandle(outRead);
    CloseHandle(errRead);
    // Bounded: a child that hangs fails the test instead of the run.
    if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
        // A terminated child reports exit code 255.
        TerminateProcess(process.hProcess, 255);
        ADD_FAILURE() << path << " did not end within 120 s";
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    // No signal is recorded here; result.signal stays 0.
    result.exitCode = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

}  // namespace zrk::test
