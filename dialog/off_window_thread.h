#pragma once
// Running a database action (the connection test, a pass) off the window's
// thread, so that the window repaints, moves and answers its keys while a
// statement runs for minutes.
//
// The action talks to the window only through a CrossThreadOperator: every
// Operator call is carried over to the window's thread in the order it was
// made. What only shows something (progress, status line, cursor) is posted
// and the action goes on; what needs an answer or the operator's attention
// (the fields, a question, a message) waits for the window.

#include <functional>

#include "maintenance/operator.h"

class QObject;

namespace zrk::gui {

class CrossThreadOperator final : public Operator {
public:
    // `window` is called on the thread of `context`, which must outlive the action.
    CrossThreadOperator(QObject& context, Operator& window) : context_(context), window_(window) {}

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
    void setWaitCursor(bool waiting) override;
    // The window keeps its own event loop running: nothing to hand over.
    void processEvents() override {}
    void tableStarted(std::size_t index, std::size_t count, const std::string& table) override;
    void tableFinished(const TableReport& report) override;

private:
    // Runs `call` on the window's thread after every call made before it.
    void post(std::function<void(Operator&)> call) const;
    // The same, and waits until it has run.
    void await(const std::function<void(Operator&)>& call) const;

    QObject& context_;
    Operator& window_;
};

// Runs `action` on a thread of its own while the calling thread goes on
// handling its events; returns once it is done, rethrowing what it threw.
void runOffWindowThread(const std::function<void()>& action);

}  // namespace zrk::gui
