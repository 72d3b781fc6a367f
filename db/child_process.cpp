/*
 * Starts a program with posix_spawn and guarantees it is reaped: the constructor sets up signals,
 * descriptors and a new process group, records the child while terminating signals are blocked,
 * and attaches a Watchdog. The running(), waitForExit() and terminate() calls all go through
 * reap(), which caches the first wait status, so they can be called in any order and repeatedly.
 * The destructor terminates the child before releasing the watchdog.
 */
#include "db/child_process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "files/file_descriptor.h"
#include "db/termination.h"
#include "db/watchdog.h"

// Handed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace zrk::db {
using files::FileDescriptor;
namespace {

// waitForExit checks every 20 ms, so a 60 s grace is about 3000 non-blocking waits.
constexpr std::chrono::milliseconds kPollInterval{20};
constexpr std::chrono::seconds kDestructorGrace{60};

std::string systemError(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// posix_spawn's attribute and file-action objects, destroyed on every path.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
};

}  // namespace

// A failed open arrives as a negative descriptor, which the delegated constructor turns into an
// exception; the temporary FileDescriptor closes the file only after the spawn, and the child
// keeps its own copies on stdout and stderr.
ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& outputFile)
    : ChildProcess(program, arguments,
                   FileDescriptor(::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600))
                       .get()) {}

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           int outputFd) {
    if (outputFd < 0) throw std::runtime_error(systemError(program.string() + " programının çıktısı açılamadı", errno));
    // Its destructor releases the attribute and file-action objects, including when a later step
    // throws.
    SpawnSetup setup;
    sigset_t noSignals;
    sigemptyset(&noSignals);
    // Signals we ignore would stay ignored in the child: give it the defaults.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
        sigaddset(&defaults, signal);
    // An empty mask is needed because SIGINT, SIGTERM and SIGHUP are blocked in this thread at the
    // moment of posix_spawn, and the child would otherwise inherit them blocked.
    posix_spawnattr_setsigmask(&setup.attributes, &noSignals);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    // Process group 0 places the child in a new group whose id is its own pid.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, outputFd, STDERR_FILENO);
    // Closes every descriptor above stderr in the child, including outputFd once it has been
    // duplicated.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // A terminating signal between the start and the bookkeeping would miss the child.
    sigset_t terminating, previous;
    sigemptyset(&terminating);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&terminating, signal);
    pthread_sigmask(SIG_BLOCK, &terminating, &previous);
    // posix_spawn reports failure through its return value, not errno, so that value goes to
    // systemError.
    const int error = posix_spawn(&pid_, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (error == 0) rememberChild(pid_);
    // Restoring the previous mask delivers any signal held back during the spawn, now that the
    // child is recorded.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (error != 0) throw std::runtime_error(systemError(program.string() + " başlatılamadı", error));
    try {
        watchdog_ = std::make_unique<Watchdog>(pid_, kDestructorGrace);
    } catch (...) {
        terminate(kDestructorGrace);
        throw;
    }
}

ChildProcess::~ChildProcess() {
    terminate(kDestructorGrace);
    watchdog_.reset();  // after the child: a watchdog let go ends a child still running
}

// Returns true once the child is reaped and every later call returns true without waiting again;
// with block false, a child still running gives false.
bool ChildProcess::reap(bool block) {
    if (reaped_) return true;
    for (;;) {
        const pid_t result = ::waitpid(pid_, &status_, block ? 0 : WNOHANG);
        if (result == pid_) {
            forgetChild(pid_);
            return reaped_ = true;
        }
        if (result == 0) return false;
        if (errno == EINTR) continue;
        // ECHILD: someone else reaped it (SIGCHLD ignored); it is gone either way.
        forgetChild(pid_);
        // With the real status lost, status 0 is stored, so exitDescription reports exit status 0.
        status_ = 0;
        return reaped_ = true;
    }
}

bool ChildProcess::running() { return !reap(false); }

// A zero timeout performs one non-blocking check.
bool ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

void ChildProcess::terminate(std::chrono::milliseconds grace) {
    if (reap(false)) return;
    ::kill(pid_, SIGTERM);
    if (waitForExit(grace)) return;
    ::kill(pid_, SIGKILL);
    reap(true);
}

std::string ChildProcess::exitDescription() const {
    if (!reaped_) return {};
    if (WIFEXITED(status_)) return "çıkış durumu " + std::to_string(WEXITSTATUS(status_));
    if (WIFSIGNALED(status_)) return "sinyal " + std::to_string(WTERMSIG(status_));
    // Reached for a wait status that is neither a normal exit nor a signal.
    return "sona erdi";
}

}  // namespace zrk::db
