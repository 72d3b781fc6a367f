/*
 * Carries Operator calls from a worker thread to the window's thread. post appends a call to a
 * mutex-guarded queue and schedules one hand-over, either at once or through a 15 ms single-shot
 * timer. await drains the queue and then runs its own call in a blocking invocation. Queued calls
 * run only in handOver, which keeps their order across both paths. runOffWindowThread runs an
 * action on a new thread while a local event loop serves these hand-overs.
 */
#include "dialog/off_window_thread.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>

#include <exception>
#include <thread>
#include <utility>

namespace zrk::gui {
namespace {
// Long enough to gather the calls of many small tables into one hand-over,
// short enough that the progress bar looks current.
constexpr int kHandOverMs = 15;
}  // namespace

CrossThreadOperator::CrossThreadOperator(QObject& context, Operator& window) : context_(context), window_(window) {
    handOverTimer_.setSingleShot(true);
    handOverTimer_.setInterval(kHandOverMs);
    // The timer is the lambda's context object, so handOver runs on the timer's thread.
    QObject::connect(&handOverTimer_, &QTimer::timeout, &handOverTimer_, [this] { handOver(); });
}

// Runs what is still queued directly, because the timer and its pending invocations die with this
// object.
CrossThreadOperator::~CrossThreadOperator() { handOver(); }

void CrossThreadOperator::post(Call call, bool promptly) const {
    {
        const std::lock_guard lock(mutex_);
        queued_.push_back(std::move(call));
        // A hand-over already scheduled takes this call too. For example, three position updates
        // within 15 ms: the first starts the timer, the other two only queue, and one hand-over
        // runs all three.
        if (handOverDue_ && !promptly) return;
        handOverDue_ = true;
    }
    if (promptly) {
        QMetaObject::invokeMethod(&handOverTimer_, [this] { handOver(); }, Qt::QueuedConnection);
    } else {
        // QTimer::start is invoked through the timer's own thread, since a timer may only be
        // started from that thread.
        QMetaObject::invokeMethod(&handOverTimer_, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    }
}

void CrossThreadOperator::await(const Call& call) const {
    // Blocks until the lambda has run, so references to `call` and the caller's locals stay valid.
    // It must not be called from context_'s thread, where a blocking queued call deadlocks.
    QMetaObject::invokeMethod(
        &context_,
        [this, &call] {
            handOver();
            call(window_);
        },
        Qt::BlockingQueuedConnection);
}

void CrossThreadOperator::handOver() const {
    std::vector<Call> calls;
    {
        const std::lock_guard lock(mutex_);
        // Takes the whole batch and clears the flag under the lock. The calls then run unlocked,
        // so the action can keep queuing meanwhile.
        calls.swap(queued_);
        handOverDue_ = false;
    }
    for (const Call& call : calls) call(window_);
}

ConnectionSettings CrossThreadOperator::connectionSettings() const {
    ConnectionSettings settings;
    await([&settings](Operator& window) { settings = window.connectionSettings(); });
    return settings;
}

// Whether a pass is under way decides what Escape and the close box do: no delay.
void CrossThreadOperator::showProgress() {
    post([](Operator& window) { window.showProgress(); }, true);
}

void CrossThreadOperator::hideProgress() {
    post([](Operator& window) { window.hideProgress(); }, true);
}

void CrossThreadOperator::setProgressMaximum(int maximum) {
    post([maximum](Operator& window) { window.setProgressMaximum(maximum); });
}

void CrossThreadOperator::setProgressPosition(int position) {
    post([position](Operator& window) { window.setProgressPosition(position); });
}

std::string CrossThreadOperator::statusLine() const {
    std::string text;
    await([&text](Operator& window) { text = window.statusLine(); });
    return text;
}

void CrossThreadOperator::setStatusLine(const std::string& text) {
    post([text](Operator& window) { window.setStatusLine(text); });
}

void CrossThreadOperator::appendToStatusLine(const std::string& entry) {
    post([entry](Operator& window) { window.appendToStatusLine(entry); });
}

void CrossThreadOperator::showMessage(const std::string& text) {
    await([&text](Operator& window) { window.showMessage(text); });
}

void CrossThreadOperator::showCompletion(const PassReport& report) {
    // Runs on the action's thread, before the blocking completion call.
    if (beforeClosing_) beforeClosing_();
    await([&report](Operator& window) { window.showCompletion(report); });
}

bool CrossThreadOperator::confirm(const std::string& question) {
    bool yes = false;
    await([&](Operator& window) { yes = window.confirm(question); });
    return yes;
}

bool CrossThreadOperator::repairWithoutCopy(const std::string& table, const std::string& reason) {
    bool yes = false;
    await([&](Operator& window) { yes = window.repairWithoutCopy(table, reason); });
    return yes;
}

void CrossThreadOperator::setWaitCursor(bool waiting) {
    post([waiting](Operator& window) { window.setWaitCursor(waiting); }, true);
}

void CrossThreadOperator::tableStarted(std::size_t index, std::size_t count, const std::string& table) {
    post([index, count, table](Operator& window) { window.tableStarted(index, count, table); });
}

void CrossThreadOperator::tableFinished(const TableReport& report) {
    post([report](Operator& window) { window.tableFinished(report); });
}

void runOffWindowThread(const std::function<void()>& action) {
    QEventLoop loop;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            action();
        } catch (...) {
            // An exception escaping the thread's function would call std::terminate, so it is
            // carried out instead.
            failure = std::current_exception();
        }
        // Queued, so it lands after everything the action posted to this thread.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The loop quit only after the action ended, so join waits just for the thread to return.
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace zrk::gui
