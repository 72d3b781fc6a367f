#include "db/shared_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace zrk::db {

namespace {

// The loader says this of a file it did not find; a library found whose own
// dependency is missing names the dependency instead, and is reported.
bool absent(const std::string& name, const std::string& reason) {
    return reason.rfind(name + ": ", 0) == 0 && reason.find("No such file or directory") != std::string::npos;
}

}  // namespace

SharedLibrary SharedLibrary::loadFirst(const std::vector<std::string>& names) {
    std::string tried;
    std::string reason;  // why the first library that was there did not load
    for (const std::string& name : names) {
        // RTLD_LOCAL: two vendors' libraries may export the same names.
        if (void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) return SharedLibrary(handle, name);
        const char* error = ::dlerror();
        const std::string said = error != nullptr ? error : "";
        if (reason.empty() && !said.empty() && !absent(name, said)) reason = said;
        if (!tried.empty()) tried += ", ";
        tried += name;
    }
    if (!reason.empty()) throw std::runtime_error("İstemci kitaplığı yüklenemedi: " + reason + " (denenen dosyalar: " + tried + ")");
    throw std::runtime_error("None of the dynamic libraries can be found: " + tried);
}

void* SharedLibrary::address(const char* name, bool required) const {
    void* found = ::dlsym(handle_, name);
    if (found == nullptr && required)
        throw std::runtime_error("SQL Error: " + fileName_ + " has no function " + name);
    return found;
}

}  // namespace zrk::db
