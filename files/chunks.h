#pragma once
// A whole file read in chunks from its start, whatever its size: the copies
// and their checks stream tables of many gigabytes through one buffer.

#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace zrk::files {

// What readChunks throws when the file cannot be read, told apart from what
// the caller's own writes throw.
class ReadFailed : public std::system_error {
public:
    ReadFailed(int error, const std::string& name) : std::system_error(error, std::generic_category(), name) {}
};

// Hands every chunk of the open file `fd`, from offset 0 to its end, to `take`.
void readChunks(int fd, const std::string& name, const std::function<void(std::string_view)>& take);

}  // namespace zrk::files
