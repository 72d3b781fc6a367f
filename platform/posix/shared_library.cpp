#include "db/shared_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace zrk::db {

SharedLibrary SharedLibrary::loadFirst(const std::vector<std::string>& names) {
    std::string tried;
    for (const std::string& name : names) {
        // RTLD_LOCAL: two vendors' libraries may export the same names.
        if (void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) return SharedLibrary(handle, name);
        if (!tried.empty()) tried += ", ";
        tried += name;
    }
    throw std::runtime_error("None of the dynamic libraries can be found: " + tried);
}

void* SharedLibrary::address(const char* name, bool required) const {
    void* found = ::dlsym(handle_, name);
    if (found == nullptr && required)
        throw std::runtime_error("SQL Error: " + fileName_ + " has no function " + name);
    return found;
}

}  // namespace zrk::db
