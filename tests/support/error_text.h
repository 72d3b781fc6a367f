#pragma once
// The message of the error an action throws, or "" when it throws none.

#include <functional>
#include <stdexcept>
#include <string>

namespace zrk::test {

inline std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

}  // namespace zrk::test
