#include "platform/process/worker_threads.h"

#include <utility>

// Windows has no signals to keep away from a worker: the console's control
// events come on a thread of their own, which only notes them, and the main
// thread acts on them (exit_signals.h). A std::thread starts with the x87
// control word of the process (extended precision, every exception masked).
std::jthread start_worker_thread(std::function<void(std::stop_token)> body) {
    return std::jthread(std::move(body));
}
