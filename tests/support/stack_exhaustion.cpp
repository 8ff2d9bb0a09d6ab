// A program whose stack runs out while the picture is up, loaded into it
// (LD_PRELOAD) by the test of the fault handler's own stack: the first wait
// (poll, ppoll) once the program catches SIGINT, which it does from the
// switch to the picture on, recurses instead, each call with a frame of its
// own, until the stack is gone and the next call faults. Waits before then go
// through as they are.
//
// Its own poll and ppoll replace the C library's, which the fortified headers
// would otherwise define inline in this file.
#undef _FORTIFY_SOURCE
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>

namespace {

// Goes deeper as long as the stack lasts: the end is never reached, but the
// compiler cannot know it.
volatile std::size_t deepest = SIZE_MAX;

// A frame of a few kilobytes that the compiler can neither drop nor turn into
// a loop.
[[gnu::noinline]] std::size_t exhaust(std::size_t depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    frame[sizeof frame - 1] = static_cast<char>(depth);
    if (depth == deepest) {
        return 0;
    }
    return exhaust(depth + 1) + frame[0] + frame[sizeof frame - 1];
}

bool picture_up() {
    struct sigaction current {};
    return sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler != SIG_DFL &&
           current.sa_handler != SIG_IGN;
}

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int poll(struct pollfd* fds, nfds_t count, int timeout) {
    if (picture_up()) {
        return static_cast<int>(exhaust(0));
    }
    static const auto real_poll = real<int (*)(struct pollfd*, nfds_t, int)>("poll");
    return real_poll(fds, count, timeout);
}

extern "C" int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout,
                     const sigset_t* mask) {
    if (picture_up()) {
        return static_cast<int>(exhaust(0));
    }
    static const auto real_ppoll =
        real<int (*)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*)>("ppoll");
    return real_ppoll(fds, count, timeout, mask);
}
