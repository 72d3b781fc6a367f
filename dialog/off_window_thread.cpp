#include "dialog/off_window_thread.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>

#include <exception>
#include <thread>
#include <utility>

namespace zrk::gui {

void CrossThreadOperator::post(std::function<void(Operator&)> call) const {
    QMetaObject::invokeMethod(
        &context_, [&window = window_, call = std::move(call)] { call(window); }, Qt::QueuedConnection);
}

void CrossThreadOperator::await(const std::function<void(Operator&)>& call) const {
    QMetaObject::invokeMethod(
        &context_, [&window = window_, &call] { call(window); }, Qt::BlockingQueuedConnection);
}

ConnectionSettings CrossThreadOperator::connectionSettings() const {
    ConnectionSettings settings;
    await([&settings](Operator& window) { settings = window.connectionSettings(); });
    return settings;
}

void CrossThreadOperator::showProgress() {
    post([](Operator& window) { window.showProgress(); });
}

void CrossThreadOperator::hideProgress() {
    post([](Operator& window) { window.hideProgress(); });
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
    await([&report](Operator& window) { window.showCompletion(report); });
}

bool CrossThreadOperator::confirm(const std::string& question) {
    bool yes = false;
    await([&](Operator& window) { yes = window.confirm(question); });
    return yes;
}

void CrossThreadOperator::setWaitCursor(bool waiting) {
    post([waiting](Operator& window) { window.setWaitCursor(waiting); });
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
            failure = std::current_exception();
        }
        // Queued, so it lands after everything the action posted to this thread.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace zrk::gui
