// What the program writes, byte for byte, as the tests of its dialogue and
// its ways out expect it.
#pragma once

#include <string>

inline const std::string prompt =
    " Enter: Min X  Max X  Min Y  Max Y;   Example -2 1.5 -1.25 1.25 \r\n";
inline const std::string illegal_data = "\r\n Illegal data \r\n";
inline const std::string cannot_set_mode = "\r\n Error: Cannot set graphics mode \r\n";
inline const std::string overflow_report =
    "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n";
inline const std::string invalid_report =
    "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n";
inline const std::string example_echo =
    " Input values:   -2.000000   1.500000  -1.250000   1.250000 \r\n";
