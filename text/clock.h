#pragma once
// How long something took, as a clock shows it.

#include <algorithm>
#include <chrono>
#include <string>

namespace zrk::text {

// "mm:ss", or "h:mm:ss" from an hour on.
inline std::string clockText(std::chrono::seconds duration) {
    const long long total = std::max<long long>(duration.count(), 0);
    const long long hours = total / 3600;
    const long long minutes = total / 60 % 60;
    const long long seconds = total % 60;
    auto twoDigits = [](long long n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    return (hours > 0 ? std::to_string(hours) + ":" : "") + twoDigits(minutes) + ":" + twoDigits(seconds);
}

}  // namespace zrk::text
