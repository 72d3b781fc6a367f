// db/shared_library.h on Windows: LoadLibraryExW searching the program's
// folder and System32 only, never the current folder or PATH, where anyone
// could have put a library of the same name.
#include "db/shared_library.h"

#include <stdexcept>

#include "platform/windows/win32.h"

namespace zrk::db {

SharedLibrary SharedLibrary::loadFirst(const std::vector<std::string>& names) {
    std::string tried;
    for (const std::string& name : names) {
        const std::wstring wideName = platform::win32::wide(name);
        if (HMODULE handle = LoadLibraryExW(wideName.c_str(), nullptr,
                                            LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32))
            return SharedLibrary(reinterpret_cast<void*>(handle), name);
        if (!tried.empty()) tried += ", ";
        tried += name;
    }
    throw std::runtime_error("None of the dynamic libraries can be found: " + tried);
}

void* SharedLibrary::address(const char* name, bool required) const {
    void* found = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
    if (found == nullptr && required)
        throw std::runtime_error("SQL Error: " + fileName_ + " has no function " + name);
    return found;
}

}  // namespace zrk::db
