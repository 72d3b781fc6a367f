#pragma once
// Runs a program to completion with stdin from /dev/null (no terminal) and
// captures what it wrote.

#include <string>
#include <vector>

namespace zrk::test {

struct ChildResult {
    int exitCode = -1;  // -1 when killed by a signal
    std::string out;
    std::string err;
};

ChildResult runProgram(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace zrk::test
