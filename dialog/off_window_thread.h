#pragma once
// Running a database action (the connection test, a pass) off the window's
// thread, so that the window repaints, moves and answers its keys while a
// statement runs for minutes.
//
// The action talks to the window only through a CrossThreadOperator: every
// Operator call is carried over to the window's thread in the order it was
// made. What only shows something (progress, status line, cursor) is queued
// and the action goes on; the window takes the queue in one batch a few
// milliseconds later, so that a pass over small tables does not wake it for
// every call. What needs an answer or the operator's attention (the fields, a
// question, a message) takes the queue first, then waits for the window.

#include <QTimer>

#include <functional>
#include <mutex>
#include <vector>

#include "maintenance/operator.h"

class QObject;

namespace zrk::gui {

class CrossThreadOperator final : public Operator {
public:
    // Made on the window's thread, which `window` is called on; `context` is an
    // object of that thread and must outlive the action.
    CrossThreadOperator(QObject& context, Operator& window);
    // On the window's thread, after the action: hands over what is still queued.
    ~CrossThreadOperator() override;
    CrossThreadOperator(const CrossThreadOperator&) = delete;
    CrossThreadOperator& operator=(const CrossThreadOperator&) = delete;

    ConnectionSettings connectionSettings() const override;
    void showProgress() override;
    void hideProgress() override;
    void setProgressMaximum(int maximum) override;
    void setProgressPosition(int position) override;
    std::string statusLine() const override;
    void setStatusLine(const std::string& text) override;
    void appendToStatusLine(const std::string& entry) override;
    void showMessage(const std::string& text) override;
    void showCompletion(const PassReport& report) override;
    bool confirm(const std::string& question) override;
    bool repairWithoutCopy(const std::string& table, const std::string& reason) override;
    void setWaitCursor(bool waiting) override;
    // The window keeps its own event loop running: nothing to hand over.
    void processEvents() override {}
    void tableStarted(std::size_t index, std::size_t count, const std::string& table) override;
    void tableFinished(const TableReport& report) override;

    // Runs `hook` on the action's thread when a pass ends, before its closing message.
    void beforeClosingMessage(std::function<void()> hook) { beforeClosing_ = std::move(hook); }

private:
    using Call = std::function<void(Operator&)>;

    // Runs `call` on the window's thread after every call made before it;
    // `promptly`: without waiting for more calls to gather.
    void post(Call call, bool promptly = false) const;
    // The same, and waits until it has run.
    void await(const Call& call) const;
    // On the window's thread: runs the queued calls in order.
    void handOver() const;

    QObject& context_;
    Operator& window_;
    std::function<void()> beforeClosing_;
    mutable std::mutex mutex_;
    mutable std::vector<Call> queued_;
    mutable bool handOverDue_ = false;
    // Lives on the window's thread; what is posted to it dies with it.
    mutable QTimer handOverTimer_;
};

// Runs `action` on a thread of its own while the calling thread goes on
// handling its events; returns once it is done, rethrowing what it threw.
void runOffWindowThread(const std::function<void()>& action);

}  // namespace zrk::gui
