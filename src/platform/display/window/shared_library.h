// A shared library loaded while the program runs, rather than by the loader
// at its start: the window display's libraries (SDL2 and what it stands on)
// cost a run that never opens a window the loading of some fifty libraries
// and their constructors, several times what the rest of its start-up costs.
// The system's calls are in posix_shared_library.cpp.
#pragma once

#include <string>

struct SharedLibrary {
    void* handle = nullptr; // nullptr: not loaded
    std::string error;      // why not, as the system's loader says it
};

// The library of that file name (its soname, looked for as the loader looks
// for the libraries a program links), loaded with every symbol it needs
// resolved at once. It stays loaded for the rest of the process: a library's
// threads and exit handlers may outlive any use of it.
SharedLibrary load_shared_library(const char* file_name);

// The address of the function or object of that name in library; nullptr
// where it has none.
void* shared_library_symbol(const SharedLibrary& library, const char* name);

// A function of library as the type F it has in the library's header; nullptr
// where the library has none of that name.
template <typename F>
F shared_library_function(const SharedLibrary& library, const char* name) {
    return reinterpret_cast<F>(shared_library_symbol(library, name));
}
