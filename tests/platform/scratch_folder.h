/*
 * Gives each test its own uniquely named folder under the system temporary folder and removes it,
 * with everything inside, when the object goes out of scope.
 */
#pragma once
// A new folder in the temporary folder, removed with its contents.

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace zrk::test {

class ScratchFolder {
public:
    ScratchFolder() {
        std::random_device random;
        for (int attempt = 0;; ++attempt) {
            path_ = std::filesystem::temp_directory_path() / ("zrk-platform-" + std::to_string(random()));
            // create_directory returns false for a name that already exists, so a new random name
            // is tried, up to 101 times.
            if (std::filesystem::create_directory(path_)) return;
            if (attempt == 100) throw std::runtime_error("cannot make a temporary folder");
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        // Removal errors are swallowed because a destructor must not throw.
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace zrk::test
