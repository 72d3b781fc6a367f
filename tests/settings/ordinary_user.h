#pragma once
// Permission bits bind every user but root. A test running as root does what
// it checks in a child process that has become the unprivileged "nobody".

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#ifdef _WIN32
// Windows has no root to become nobody: the tests that need it skip.
namespace zrk::settings::testing {
inline bool runningAsRoot() { return false; }
inline void giveToOrdinaryUser(const std::filesystem::path&) {}
inline std::string runAsOrdinaryUser(const std::function<void()>&) { throw std::logic_error("POSIX only"); }
}  // namespace zrk::settings::testing
#else
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zrk::settings::testing {

inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNoGroup = 65534;

inline bool runningAsRoot() { return ::geteuid() == 0; }

// Gives `path` to the user that runAsOrdinaryUser runs as (nothing to do unless root).
inline void giveToOrdinaryUser(const std::filesystem::path& path) {
    if (runningAsRoot() && ::chown(path.c_str(), kNobody, kNoGroup) != 0)
        throw std::runtime_error("chown " + path.string());
}

// Runs `action` as an ordinary user: ourselves, or "nobody" in a child process
// when we are root. Returns the message of what it threw, or "" when it returned.
inline std::string runAsOrdinaryUser(const std::function<void()>& action) {
    const auto messageOf = [&action]() -> std::string {
        try {
            action();
            return {};
        } catch (const std::exception& error) {
            return std::string("thrown: ") + error.what();
        }
    };
    if (!runningAsRoot()) return messageOf();
    int channel[2];
    if (::pipe(channel) != 0) throw std::runtime_error("pipe");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        ::close(channel[0]);
        std::string message = "could not become nobody";
        if (::setgroups(0, nullptr) == 0 && ::setgid(kNoGroup) == 0 && ::setuid(kNobody) == 0) message = messageOf();
        if (message.empty()) message = "returned";
        const ssize_t written = ::write(channel[1], message.data(), message.size());
        ::_exit(written == static_cast<ssize_t>(message.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string message;
    char buffer[512];
    ssize_t got = 0;
    while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0) message.append(buffer, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the child as nobody failed");
    return message == "returned" ? std::string() : message;
}

}  // namespace zrk::settings::testing
#endif
