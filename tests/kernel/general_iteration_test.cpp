// The iteration the software kernel falls back on, one iteration at a time,
// against the iteration by the SoftExtended operations, for operands of every
// kind: the same zr', zi' and m, to the bit.
#include "kernel/general_iteration.h"
#include "platform/arithmetic/double_bits.h"
#include "platform/arithmetic/policies.h"
#include "support/kernel_operands.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// Compares encodings, not values: 0.0 and -0.0 differ, and a NaN matches a NaN with the same bits,
// where == would say the opposite both times.
bool same_bits(double a, double b) {
    return bits_of(a) == bits_of(b);
}

class GeneralIteration : public testing::TestWithParam<KernelOperandKind> {};

TEST_P(GeneralIteration, IsTheIterationByOperations) {
    const KernelOperandKind& kind = GetParam();
    // The name seeds the generator, so a kind draws the same operands on a rerun with the same
    // standard library; std::hash may give other seeds in another.
    OperandRng rng(std::hash<std::string>{}(kind.name) + 2);
    using X = SoftExtended;
    int mismatches = 0;
    for (int i = 0; i < 50'000 && mismatches < 5; ++i) {
        const KernelOperands c = kind.generate(rng);
        const SoftZ z = soft_general_iteration(c.zr, c.zi, c.cx, c.cy);
        const double m = soft_general_m(c.zr, c.zi);
        // Each expression stays in SoftExtended and rounds to double once, at the end; rounding a
        // product earlier could change the last bit. m is taken of the operands c.zr and c.zi, not
        // of the new zr' and zi'.
        const double want_zr = X87Software::round(X(c.zr) * X(c.zr) - X(c.zi) * X(c.zi) + X(c.cx));
        const double want_zi = X87Software::round(X(c.zr) * X(c.zi) * X(2.0) + X(c.cy));
        const double want_m = X87Software::round(X(c.zr) * X(c.zr) + X(c.zi) * X(c.zi));
        if (!same_bits(z.zr, want_zr) || !same_bits(z.zi, want_zi) || !same_bits(m, want_m)) {
            ++mismatches;
            ADD_FAILURE() << std::hexfloat << "zr " << c.zr << ", zi " << c.zi << ", cx " << c.cx
                          << ", cy " << c.cy << "\n  by operations: " << want_zr << ", " << want_zi
                          << ", m " << want_m << "\n  general:       " << z.zr << ", " << z.zi
                          << ", m " << m;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, GeneralIteration, testing::ValuesIn(kernel_operand_kinds()),
                         [](const testing::TestParamInfo<KernelOperandKind>& info) {
                             // GoogleTest takes only letters, digits and underscores here, and the
                             // names must differ.
                             return info.param.name;
                         });

} // namespace
