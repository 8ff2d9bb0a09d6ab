// A view of the picture, as the program reads it: its four bounds.
#pragma once

#include <string>

struct View {
    double min_x = 0;
    double max_x = 0;
    double min_y = 0;
    double max_y = 0;

    friend bool operator==(const View&, const View&) = default;
};

// A number as the companion types it: 17 significant digits, so that the
// program reads back the very double meant, written as the page writes them
// (JavaScript's toPrecision(17): fixed from 1e-6 to below 1e17, else
// "d.dddde+N"), the sign of a zero kept.
std::string typed_number(double value);

// The line typed for a view: its four bounds, a space apart, without the Enter.
std::string typed_view(const View& view);
