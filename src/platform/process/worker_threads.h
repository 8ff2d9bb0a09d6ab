// Threads that compute for the main thread. Every signal that can be sent to
// the process is blocked in them from their first instruction on, so that
// such a signal always reaches the main thread, whose handlers note it and
// whose course acts on it (exit_signals.h): a worker never runs a handler,
// never ends or stops the process, and never has a wait of its own cut short.
// A fault a worker's own instruction raises (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGTRAP, SIGSYS) is the exception: it can only be handled in the thread that
// raised it, and blocked, it would end the process without its handler (the
// terminal put back). The POSIX calls are in posix_worker_threads.cpp.
#pragma once

#include <functional>
#include <stop_token>
#include <thread>

// A thread that runs body until it returns; the thread is asked to stop (its
// stop token) and joined when the returned std::jthread is destroyed. Throws
// std::system_error when the system has no thread to give.
std::jthread start_worker_thread(std::function<void(std::stop_token)> body);
