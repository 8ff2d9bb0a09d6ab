// What the tests look at inside a ColumnsAhead.
#pragma once

#include "kernel/columns_ahead.h"

struct ColumnsAheadInspection {
    // Whether helpers compute parts of the scan (once they are started).
    static bool helped(const ColumnsAhead& ahead) { return ahead.helpers_ != nullptr; }
};
