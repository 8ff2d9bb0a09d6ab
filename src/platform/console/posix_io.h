// Writing to a descriptor, for the POSIX files that write: the standard
// streams, the snapshot and the terminal display. They differ only in what a
// write that would block does meanwhile.
#pragma once

#include <string_view>

// Waits until fd takes output again, or gives up: 0 to try the write again,
// else the reason it gives up with (an errno value).
using BlockedWrite = int (*)(int fd);

// Writes all of bytes to fd, retrying after signals and partial writes; where
// fd would block, blocked decides. Returns 0 when all went out, else why the
// rest cannot be written (an errno value; EIO for a write that takes nothing).
int write_all(int fd, std::string_view bytes, BlockedWrite blocked);

// Waits for as long as it takes until fd is ready for events (POLLIN,
// POLLOUT), as a blocking read or write would have waited; false when it
// never can be.
bool wait_until_ready(int fd, short events);

// Whether the last call failed because its descriptor would block.
bool would_block();
