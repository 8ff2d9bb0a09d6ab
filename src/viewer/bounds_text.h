// The four bounds as the program reads them: one formatted read, "%lf %lf
// %lf %lf", by the console's number rules, from standard input or from text
// (what was typed to it, as the page holds it).
#pragma once

#include "viewer/view_bounds.h"

#include <string_view>

inline constexpr std::string_view bounds_format = "%lf %lf %lf %lf";

// Reads the bounds from text as the program reads them from standard input in
// text mode; a bound that receives no number stays +0. Returns the count of
// values stored, or -1 when the text ends before the first number.
int read_bounds_text(std::string_view text, ViewBounds& bounds);
