/*
 * Saves the SIGINT and SIGTERM dispositions on construction and puts them back on destruction,
 * undoing any handler installed in between.
 */
#include "platform/signal_handling.h"

#include <signal.h>

namespace zrk::platform {

struct KeepSignalHandling::Saved {
    struct sigaction interrupt {};
    struct sigaction terminate {};
};

KeepSignalHandling::KeepSignalHandling() : saved_(std::make_unique<Saved>()) {
    ::sigaction(SIGINT, nullptr, &saved_->interrupt);
    ::sigaction(SIGTERM, nullptr, &saved_->terminate);
}

KeepSignalHandling::~KeepSignalHandling() {
    ::sigaction(SIGINT, &saved_->interrupt, nullptr);
    ::sigaction(SIGTERM, &saved_->terminate, nullptr);
}

}  // namespace zrk::platform
