// The web edition's threads have no stack of their own for a fault's
// handler: Emscripten has no sigaltstack, and a WebAssembly trap is no
// signal.
#include "platform/process/posix_exit_signals.h"

SignalStack::SignalStack() = default;

SignalStack::~SignalStack() = default;
