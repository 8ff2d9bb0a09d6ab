// A stand-in for whoever else may write in the snapshot's folder, loaded into
// the program (LD_PRELOAD) by the snapshot's tests: just before the program's
// first call that gives a file the name MANDELVIEW_TEST_RACE_AT (linkat,
// link, renameat2, rename), what stands there is taken away and a FIFO
// (MANDELVIEW_TEST_RACE_PUTS=fifo) or a symbolic link to
// MANDELVIEW_TEST_RACE_LINK (=link) put in its place, as at the worst moment
// of a race. Nothing else changes; later calls go through as they are.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool raced = false;

void race(const char* path) {
    const char* at = std::getenv("MANDELVIEW_TEST_RACE_AT");
    const char* puts = std::getenv("MANDELVIEW_TEST_RACE_PUTS");
    if (raced || at == nullptr || puts == nullptr || path == nullptr ||
        std::strcmp(path, at) != 0) {
        return;
    }
    raced = true;
    unlink(path);
    if (std::string_view(puts) == "fifo") {
        mkfifo(path, 0644);
    } else if (const char* leads_to = std::getenv("MANDELVIEW_TEST_RACE_LINK")) {
        [[maybe_unused]] const int made = symlink(leads_to, path);
    }
}

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
    race(to);
    static const auto call = real<int (*)(int, const char*, int, const char*, int)>("linkat");
    return call(from_folder, from, to_folder, to, flags);
}

extern "C" int link(const char* from, const char* to) {
    race(to);
    static const auto call = real<int (*)(const char*, const char*)>("link");
    return call(from, to);
}

extern "C" int renameat2(int from_folder, const char* from, int to_folder, const char* to,
                         unsigned int flags) {
    race(to);
    static const auto call =
        real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return call(from_folder, from, to_folder, to, flags);
}

extern "C" int rename(const char* from, const char* to) {
    race(to);
    static const auto call = real<int (*)(const char*, const char*)>("rename");
    return call(from, to);
}
