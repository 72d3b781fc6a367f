#pragma once
// Keeps the program's own handling of interrupt and termination requests
// while a vendor's library runs code that may take it over (Firebird's client
// does at its first attachment). Nothing to keep where the system has no such
// signals.

#include <memory>

namespace zrk::platform {

class KeepSignalHandling {
public:
    KeepSignalHandling();
    ~KeepSignalHandling();
    KeepSignalHandling(const KeepSignalHandling&) = delete;
    KeepSignalHandling& operator=(const KeepSignalHandling&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

}  // namespace zrk::platform
