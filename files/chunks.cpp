/*
 * Streams an open file from offset 0 to its end through one reused 1 MiB buffer; each view handed
 * to take is overwritten by the next read.
 */
#include "files/chunks.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/system.h"

namespace zrk::files {

void readChunks(int fd, const std::string& name, const std::function<void(std::string_view)>& take) {
    std::vector<char> buffer(1 << 20);
    for (std::uint64_t offset = 0;;) {
        const long long got = platform::readAt(fd, buffer.data(), buffer.size(), offset);
        // An interrupted read retries the same offset.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw ReadFailed(errno, name);
        if (got == 0) return;
        take(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        offset += static_cast<std::uint64_t>(got);
    }
}

}  // namespace zrk::files
