// Opening another database's session on a thread of its own, within the
// lock-wait bound, and naming what failed.

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "db/client_thread.h"
#include "db/foreign_session.h"

namespace zrk::db {
namespace {

// The library's own bound comes first; ours, this much later, catches a
// library that overruns it (FreeTDS after a TDS 5.0 login that timed out).
constexpr std::chrono::seconds kOverrun{5};
constexpr const char* kSqlError = "SQL Error: ";

std::string seconds(long long count) { return std::to_string(count) + " saniye"; }

// The session and every call into it on the session's own thread.
class ThreadedSession final : public ForeignSession {
public:
    ThreadedSession(std::unique_ptr<ClientThread> thread, std::shared_ptr<ForeignSession> session,
                    std::chrono::milliseconds closingBound)
        : thread_(std::move(thread)), session_(std::move(session)), closingBound_(closingBound) {}
    ~ThreadedSession() override {
        try {
            // A library that does not finish closing keeps the thread and the session with it.
            thread_->run([session = std::move(session_)]() mutable { session.reset(); }, closingBound_);
        } catch (...) {
            // Nothing to report when closing: the session is gone for us either way.
        }
    }
    ThreadedSession(const ThreadedSession&) = delete;
    ThreadedSession& operator=(const ThreadedSession&) = delete;

    // Statements run as long as they need (a maintenance statement may take hours).
    std::optional<ResultTable> run(const std::string& sql) override {
        std::optional<ResultTable> result;
        thread_->run([&] { result = session_->run(sql); });
        return result;
    }
    std::string note() const override { return session_->note(); }

private:
    std::unique_ptr<ClientThread> thread_;
    std::shared_ptr<ForeignSession> session_;
    std::chrono::milliseconds closingBound_;
};

}  // namespace

unsigned connectBoundSeconds(const ConnectionSettings& settings) {
    return settings.lockWaitTimeoutSeconds != 0 ? settings.lockWaitTimeoutSeconds : kDefaultLockWaitTimeoutSeconds;
}

std::unique_ptr<ForeignSession> openForeignSession(const ForeignDriver& driver, const ConnectionSettings& settings,
                                                   const std::atomic<bool>& giveUp) {
    const std::chrono::seconds bound(connectBoundSeconds(settings));
    auto thread = std::make_unique<ClientThread>();
    thread->setClosingBound(bound);
    // Shared with the thread: an abandoned attempt frees its session there, whenever it ends.
    auto opened = std::make_shared<std::unique_ptr<ForeignSession>>();
    const auto started = std::chrono::steady_clock::now();
    try {
        thread->run([opened, settings, open = driver.open, libraries = driver.libraries] {
            *opened = open(settings, libraries);
        }, bound + kOverrun, &giveUp);
    } catch (const CallAbandoned& abandoned) {
        if (abandoned.why == CallAbandoned::Why::Request) throw std::runtime_error(kConnectStopped);
        throw std::runtime_error(std::string(kSqlError) + driver.whatFailed(settings) + ": istemci kitaplığı " +
                                 seconds((bound + kOverrun).count()) + " içinde yanıt vermedi, deneme bırakıldı (" +
                                 std::string(driver.awaited) + " bekleme sınırı " + seconds(bound.count()) + ")");
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        // "None of the dynamic libraries can be found: ..." and our own texts stay as they are.
        if (message.rfind(kSqlError, 0) != 0) throw;
        std::string what = std::string(kSqlError) + driver.whatFailed(settings) + ": ";
        if (std::chrono::steady_clock::now() - started >= bound)
            what += std::string(driver.awaited) + " bekleme sınırı (" + seconds(bound.count()) + ") doldu: ";
        throw std::runtime_error(what + message.substr(std::string(kSqlError).size()));
    }
    return std::make_unique<ThreadedSession>(std::move(thread), std::shared_ptr<ForeignSession>(std::move(*opened)),
                                             bound);
}

}  // namespace zrk::db
