/*
 * Runs each call into a client library on one worker thread, one at a time, in queue order, under
 * the C locale. The owner and the worker share State through a shared_ptr: run() queues a wrapper
 * that records the call's outcome, wakes the worker, and waits on the same condition variable
 * until the outcome is done, a bound passes or giveUp is set. Giving up marks the queue closed and
 * detaches the thread, which finishes what is queued and then ends. The destructor closes the
 * queue and waits up to closingBound_ for the worker to set `ended`.
 */
#include "db/client_thread.h"

#include <locale.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

namespace zrk::db {

struct ClientThread::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> calls;
    bool closed = false;  // no more calls come: the thread ends once the queue is empty
    // Set by serve() after its loop, under the mutex; the destructor waits on it to choose join or
    // detach.
    bool ended = false;
};

namespace {

// A call handed over and, once it has run, its outcome.
struct Outcome {
    bool done = false;
    std::exception_ptr error;
};

}  // namespace

ClientThread::ClientThread() : state_(std::make_shared<State>()) {
    // The lambda holds its own copy of the shared_ptr, so State outlives this object when the
    // thread is detached.
    thread_ = std::thread([state = state_] { serve(state); });
}

ClientThread::~ClientThread() {
    if (abandoned_) return;
    std::unique_lock lock(state_->mutex);
    state_->closed = true;
    state_->changed.notify_all();
    // Returns false when closingBound_ passes before serve() has set `ended`.
    const bool ended = state_->changed.wait_for(lock, closingBound_, [this] { return state_->ended; });
    lock.unlock();
    // A library that does not finish closing its session keeps the thread, not the caller.
    if (ended)
        thread_.join();
    else
        thread_.detach();
}

void ClientThread::run(std::function<void()> call, std::optional<std::chrono::milliseconds> bound,
                       const std::atomic<bool>* giveUp) {
    if (abandoned_) throw std::logic_error("the client library's thread was left behind");
    auto outcome = std::make_shared<Outcome>();
    State* state = state_.get();
    std::unique_lock lock(state->mutex);
    // The raw state pointer stays valid because the worker holds the shared_ptr while it runs the
    // queue; outcome is shared so an abandoned caller's Outcome lives until the call finishes.
    state->calls.push_back([call = std::move(call), outcome, state] {
        std::exception_ptr error;
        try {
            call();
        } catch (...) {
            error = std::current_exception();
        }
        // Written under the mutex so the waiting loop, which reads done under the same lock, sees
        // it.
        const std::lock_guard done(state->mutex);
        outcome->error = error;
        outcome->done = true;
        state->changed.notify_all();
    });
    state->changed.notify_all();

    constexpr std::chrono::milliseconds kLookAgain{100};
    const auto start = std::chrono::steady_clock::now();
    // Without a bound the deadline is time_point::max(), so only giveUp or the call's return end
    // the wait.
    const auto deadline = bound ? start + *bound : std::chrono::steady_clock::time_point::max();
    while (!outcome->done) {
        std::optional<CallAbandoned::Why> why;
        if (giveUp != nullptr && giveUp->load()) why = CallAbandoned::Why::Request;
        else if (std::chrono::steady_clock::now() >= deadline) why = CallAbandoned::Why::Bound;
        if (why) {
            // The queued call stays in the queue: with closed set, serve() still runs it, then
            // leaves its loop.
            abandoned_ = true;
            state->closed = true;
            state->changed.notify_all();
            lock.unlock();
            thread_.detach();
            throw CallAbandoned(*why, "the client library did not return");
        }
        // With giveUp the wait wakes every 100 ms to read the flag, never past the deadline: a 250
        // ms bound wakes at 100, 200, then 250.
        const auto look = giveUp != nullptr ? std::chrono::steady_clock::now() + kLookAgain : deadline;
        state->changed.wait_until(lock, std::min(look, deadline));
    }
    if (outcome->error) std::rethrow_exception(outcome->error);
}

void ClientThread::serve(const std::shared_ptr<State>& state) {
    // The C locale for this thread only; the process keeps the user's.
    const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (c != static_cast<locale_t>(nullptr)) ::uselocale(c);
    for (;;) {
        std::function<void()> call;
        {
            std::unique_lock lock(state->mutex);
            state->changed.wait(lock, [&] { return !state->calls.empty() || state->closed; });
            // When closed, calls still queued are run first; the loop ends only on an empty queue.
            if (state->calls.empty()) break;
            call = std::move(state->calls.front());
            state->calls.pop_front();
        }
        call();
        call = nullptr;  // what the call holds (an abandoned session) is freed here, under the C locale
    }
    // The thread switches back to the global locale before freeing its own, as freelocale must not
    // free the locale in use.
    if (c != static_cast<locale_t>(nullptr)) {
        ::uselocale(LC_GLOBAL_LOCALE);
        ::freelocale(c);
    }
    const std::lock_guard lock(state->mutex);
    state->ended = true;
    state->changed.notify_all();
}

}  // namespace zrk::db
