// Where the scan is, as the terminal display follows it.
#pragma once

#include <chrono>

// The last pixel drawn. The scan goes column by column from the left, each
// column from the bottom up, so every pixel before it in that order is final.
struct ScanPosition {
    int column = 0;
    int row = 0;
};

// However slowly the scan goes, what it has drawn is sent at least this
// often while the drawing goes on, so that a slow column is seen growing.
inline constexpr auto longest_pause = std::chrono::milliseconds(1000);
