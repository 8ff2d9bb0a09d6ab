// The arithmetic policies a test runs with: the coprocessor where the build
// has it, and the software arithmetic, operation by operation and with its
// own escape-time loop.
#pragma once

#include "platform/arithmetic/policies.h"

#include <gtest/gtest.h>
#include <string>
#include <type_traits>

#if MANDELVIEW_X87
// The arithmetic a run uses when NO87 does not ask for software.
using DefaultArithmetic = X87Hardware;
// Every implementation of the extended operations and the stores.
using ExtendedArithmetics = testing::Types<X87Hardware, X87Software, X87SoftwareKernel>;
// Every way the viewer can compute a picture.
using PictureArithmetics = testing::Types<X87Hardware, X87Software, X87SoftwareKernel>;
#else
using DefaultArithmetic = X87SoftwareKernel;
using ExtendedArithmetics = testing::Types<X87Software, X87SoftwareKernel>;
using PictureArithmetics = testing::Types<X87Software, X87SoftwareKernel>;
#endif

// Test names that say which arithmetic ran.
struct ArithmeticName {
    template <typename Fpu>
    static std::string GetName(int) {
        if constexpr (std::is_same_v<Fpu, X87SoftwareKernel>) {
            return "SoftwareKernel";
        } else if constexpr (std::is_same_v<Fpu, X87Software>) {
            return "Software";
        } else {
            return "Hardware";
        }
    }
};
