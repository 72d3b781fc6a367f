#pragma once
// The thread on which one session's client library runs.
//
// Every call into a vendor's library happens on this thread, under the C
// locale: Firebird parses its own configuration with the process's case rules,
// and under Turkish ones (the dotless i) it cannot read it. The windows and
// the CLI keep the user's locale for everything else.
//
// A caller may stop waiting for a call (a bound passed, a stop request): the
// thread is then left behind to finish the call on its own, and frees what
// the call made when it does. A library that never returns costs a thread,
// never the program.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace zrk::db {

// Why the caller stopped waiting.
class CallAbandoned : public std::runtime_error {
public:
    enum class Why { Bound, Request };
    CallAbandoned(Why reason, const char* what) : std::runtime_error(what), why(reason) {}
    Why why;
};

class ClientThread {
public:
    ClientThread();
    // Waits for the calls queued so far for up to `closing` (see setClosingBound), then leaves the thread behind.
    ~ClientThread();
    ClientThread(const ClientThread&) = delete;
    ClientThread& operator=(const ClientThread&) = delete;

    // Runs `call` on the thread and returns once it has, rethrowing what it
    // threw. With `bound`, throws CallAbandoned(Bound) once it has waited that
    // long; `giveUp` (read a few times a second) makes it throw
    // CallAbandoned(Request). After either, the thread is abandoned: `call`
    // must own (copy, or hold shared) everything it uses.
    void run(std::function<void()> call, std::optional<std::chrono::milliseconds> bound = std::nullopt,
             const std::atomic<bool>* giveUp = nullptr);

    // How long the destructor waits for the calls still queued (closing a session).
    void setClosingBound(std::chrono::milliseconds bound) { closingBound_ = bound; }

private:
    struct State;
    static void serve(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::thread thread_;
    bool abandoned_ = false;
    std::chrono::milliseconds closingBound_{std::chrono::seconds(60)};
};

}  // namespace zrk::db
