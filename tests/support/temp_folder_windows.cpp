// TempFolder where there is no mkdtemp and no server's account to let in.
#include <random>
#include <stdexcept>

#include "tests/support/data_folder.h"

namespace zrk::test {

TempFolder::TempFolder(const std::string& prefix) {
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        path_ = std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
        if (std::filesystem::create_directory(path_)) return;
        if (attempt == 100) throw std::runtime_error("cannot make a temporary folder");
    }
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace zrk::test
