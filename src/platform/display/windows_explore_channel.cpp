#include "platform/console/windows_io.h"
#include "platform/display/explore_gesture.h"

#include <cstdint>

// On Windows the number is an inherited handle's value, as the companion
// passes the write end of its pipe.
bool write_explore_line(int descriptor, std::string_view line) {
    const auto handle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(descriptor));
    return write_all(handle, line) == 0;
}
