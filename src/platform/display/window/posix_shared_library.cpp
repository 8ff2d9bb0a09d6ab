/*
 * Wraps dlopen and dlsym, reporting a failed load as a null handle with a message.
 */
#include "platform/display/window/shared_library.h"

#include <dlfcn.h>

SharedLibrary load_shared_library(const char* file_name) {
    SharedLibrary library;
    library.handle = dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
    if (library.handle == nullptr) {
        // Read once and kept, since dlerror clears its message when called and may return null.
        const char* error = dlerror();
        library.error = error != nullptr ? error : std::string(file_name) + " cannot be loaded";
    }
    return library;
}

void* shared_library_symbol(const SharedLibrary& library, const char* name) {
    return library.handle != nullptr ? dlsym(library.handle, name) : nullptr;
}
