// One iteration of z <- z^2 + c and its escape test, written once for every
// arithmetic: the viewer's escape-time loop and the software kernel's
// operations evaluate these expressions, each with its own extended type X
// (long double on the coprocessor, the software extended formats elsewhere).
// Each function gives the value an assignment of the loop stores, before its
// store: every product, difference and sum in the extended format, in the
// order written, so that the caller's one rounding to a double is the only one.
// Each is inlined into its caller, so that the operations of an iteration are
// compiled together (an operand taken apart once serves all of them).
// The fast path in exact doubles (exact_iteration.h) computes the same values
// by other means, and proves its answers equal to these.
#pragma once

// A point has escaped once the stored m = |z|^2 (the squared magnitude, not
// |z|) is no longer below this.
inline constexpr double escape_bound = 4.0;

// The factor of the imaginary part: zi' = (zr*zi)*2 + cy.
inline constexpr double doubling_factor = 2.0;

// zr' = ((zr*zr) - (zi*zi)) + cx.
template <typename X>
[[gnu::always_inline]] inline X next_real_part(double zr, double zi, double cx) {
    return X(zr) * X(zr) - X(zi) * X(zi) + X(cx);
}

// zi' = ((t*zi)*2) + cy, where t is zr from before zr' was stored.
template <typename X>
[[gnu::always_inline]] inline X next_imaginary_part(double t, double zi, double cy) {
    return X(t) * X(zi) * X(doubling_factor) + X(cy);
}

// m = (zr*zr) + (zi*zi), of the zr and zi just stored.
template <typename X>
[[gnu::always_inline]] inline X squared_magnitude(double zr, double zi) {
    return X(zr) * X(zr) + X(zi) * X(zi);
}
