#pragma once
// A database vendor's client library, loaded at run time by its file names, so
// that the programs start and serve MySQL on a machine without any of them.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zrk::db {

class SharedLibrary {
public:
    // The first of `names` that loads; otherwise throws std::runtime_error
    // "None of the dynamic libraries can be found: <names joined by ", ">",
    // or, when one was there but did not load, the loader's reason and the names.
    // A loaded library stays for the life of the process: client libraries
    // start threads and register exit handlers that must not outlive their code.
    static SharedLibrary loadFirst(const std::vector<std::string>& names);

    // The function `name`; throws when the library lacks it.
    template <class Function>
    Function function(const char* name) const {
        return reinterpret_cast<Function>(address(name, true));
    }
    // The function `name`, or nullptr when the library lacks it.
    template <class Function>
    Function optionalFunction(const char* name) const {
        return reinterpret_cast<Function>(address(name, false));
    }

    const std::string& fileName() const { return fileName_; }

private:
    SharedLibrary(void* handle, std::string fileName) : handle_(handle), fileName_(std::move(fileName)) {}
    void* address(const char* name, bool required) const;

    void* handle_;
    std::string fileName_;
};

// The function table `Api` (constructed from a SharedLibrary) of the first of
// `names` that loads; built once per library file and kept, as the library is.
template <class Api>
const Api& clientApi(const std::vector<std::string>& names) {
    const SharedLibrary library = SharedLibrary::loadFirst(names);
    static std::mutex mutex;
    // Never destroyed: a thread left behind in a library may still use its table at exit.
    static auto& built = *new std::map<std::string, std::unique_ptr<const Api>>;
    const std::lock_guard lock(mutex);
    auto& slot = built[library.fileName()];
    if (!slot) slot = std::make_unique<const Api>(library);
    return *slot;
}

}  // namespace zrk::db
