// The exact-doubles fast path of every instruction set built into the program,
// against the operations: for every kind of operands, each iteration and each
// sum of two doubles that the fast path answers must be the x87's double to
// the bit (the coprocessor's own where the build has it, and everywhere the
// SoftExtended operations', which the x87 differential test holds to the
// coprocessor), and so must each m it answers; its escape test must never
// take an m of 4 or more for one below 4, and it must answer the share of the
// cases it is there for.
#include "kernel/exact_iteration.h"
#include "kernel/lane_variants.h"
#include "platform/arithmetic/double_bits.h"
#include "platform/arithmetic/policies.h"
#include "support/kernel_operands.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int cases_per_kind = 100'000;
// The kind named fast_path_boundary gets four times the cases of the others, in the sums as in the
// iterations.
constexpr int boundary_cases = 400'000;

// Compares representations, because == would take +0 for -0 and would call a NaN different from
// itself.
bool same_bits(double a, double b) {
    return bits_of(a) == bits_of(b);
}

// Hexadecimal floating-point text shows every bit of the double, so a reported case can be copied
// back into a test exactly; the stream's default of six digits would lose it.
std::string hex(double value) {
    std::ostringstream text;
    text << std::hexfloat << value;
    return text.str();
}

struct IterationReference {
    double zr;
    double zi;
    double m; // of the values the iteration starts from
};

// Each operation rounds to the extended format and round then goes to a double, so the grouping
// matters: zr * zi is rounded before it is doubled and cy is added, as another order could end in
// other bits. Nothing calls check_stored here, so infinities and NaNs come back as values and do
// not end the test.
IterationReference by_operations(const KernelOperands& c) {
    using X = SoftExtended;
    return {X87Software::round(X(c.zr) * X(c.zr) - X(c.zi) * X(c.zi) + X(c.cx)),
            X87Software::round(X(c.zr) * X(c.zi) * X(2.0) + X(c.cy)),
            X87Software::round(X(c.zr) * X(c.zr) + X(c.zi) * X(c.zi))};
}

#if MANDELVIEW_X87
// The same expressions in the same order as by_operations, with the compiler's long double as the
// extended format and the cast as the single rounding to a double.
IterationReference on_x87(const KernelOperands& c) {
    // The result depends on the control word: a shorter precision or another rounding direction
    // would change the bits, so it is set before the first operation.
    prepare_x87();
    using X = long double;
    return {static_cast<double>(X(c.zr) * X(c.zr) - X(c.zi) * X(c.zi) + X(c.cx)),
            static_cast<double>(X(c.zr) * X(c.zi) * X(2.0) + X(c.cy)),
            static_cast<double>(X(c.zr) * X(c.zr) + X(c.zi) * X(c.zi))};
}
#endif

// One run per kind of operands; a kind brings its name, its generator and the share of its cases
// that must be answered.
class LaneIterations : public testing::TestWithParam<KernelOperandKind> {};

TEST_P(LaneIterations, AnsweredIterationsAreTheX87s) {
    const KernelOperandKind& kind = GetParam();
    // The seed hangs on the kind's name alone, so each kind draws the same operands whichever
    // other tests run before it.
    OperandRng rng(std::hash<std::string>{}(kind.name));
    const int n = kind.name == "fast_path_boundary" ? boundary_cases : cases_per_kind;
    std::vector<double> zr(n), zi(n), cx(n), cy(n);
    std::vector<IterationReference> expected(n);
    for (int i = 0; i < n; ++i) {
        const KernelOperands c = kind.generate(rng);
        zr[i] = c.zr;
        zi[i] = c.zi;
        cx[i] = c.cx;
        cy[i] = c.cy;
        expected[i] = by_operations(c);
#if MANDELVIEW_X87
        const IterationReference hardware = on_x87(c);
        // Stops the test at the first difference: once the two references disagree, judging a
        // variant by either would mean nothing.
        ASSERT_TRUE(same_bits(hardware.zr, expected[i].zr) &&
                    same_bits(hardware.zi, expected[i].zi) && same_bits(hardware.m, expected[i].m))
            << "the operations differ from the x87 at case " << i;
        expected[i] = hardware;
#endif
    }
    // Counts the variants that ran, since a loop that skipped them all would otherwise pass
    // without testing anything.
    int variants_run = 0;
    for (const LaneVariant& variant : lane_variants()) {
        if (!variant.available()) {
            continue;
        }
        ++variants_run;
        std::vector<LaneIterationResult> results(n);
        // Operands go in as four separate arrays and results come back by index, so results[i]
        // belongs to expected[i].
        variant.iterate(zr.data(), zi.data(), cx.data(), cy.data(), n, results.data());
        int answered = 0;
        int mismatches = 0;
        // Five mismatches end the loop to keep the output short. The answered count is then
        // incomplete, so the share check below may fail as well.
        for (int i = 0; i < n && mismatches < 5; ++i) {
            const IterationReference& want = expected[i];
            const LaneIterationResult& got = results[i];
            // The claim is one-sided: leaving the flag unset for an m below 4 is allowed, setting
            // it for any other m is not. The negated comparison also catches a NaN m, which m >=
            // 4.0 would let through.
            if (got.surely_below_four && !(want.m < 4.0)) {
                ++mismatches;
                ADD_FAILURE() << variant.name << ": m of zr " << hex(zr[i]) << ", zi " << hex(zi[i])
                              << " is " << hex(want.m) << ", taken to be below 4";
            }
            // Checked before unanswered lanes are skipped, because m has a flag of its own and may
            // be answered where the iteration is not.
            if (got.m_answered && !same_bits(got.m, want.m)) {
                ++mismatches;
                ADD_FAILURE() << variant.name << ", case " << i << ": m of zr " << hex(zr[i])
                              << ", zi " << hex(zi[i]) << " is " << hex(want.m) << ", answered "
                              << hex(got.m);
            }
            // Declining is no error in a single case; it only lowers the count that is held
            // against the kind's share.
            if (!got.answered) {
                continue;
            }
            ++answered;
            if (!same_bits(got.zr, want.zr) || !same_bits(got.zi, want.zi)) {
                ++mismatches;
                ADD_FAILURE() << variant.name << ", case " << i << ": zr " << hex(zr[i]) << ", zi "
                              << hex(zi[i]) << ", cx " << hex(cx[i]) << ", cy " << hex(cy[i])
                              << "\n  expected zr' " << hex(want.zr) << ", zi' " << hex(want.zi)
                              << "\n  answered zr' " << hex(got.zr) << ", zi' " << hex(got.zi);
            }
        }
        // Without this a variant that declined everything would pass all the checks above. A share
        // of 0.5, for example, would ask for 50,000 answers out of 100,000 cases.
        EXPECT_GE(answered, kind.least_answered * n)
            << variant.name << " answered " << answered << " of " << n;
    }
    EXPECT_GE(variants_run, 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LaneIterations, testing::ValuesIn(kernel_operand_kinds()),
                         [](const testing::TestParamInfo<KernelOperandKind>& info) {
                             // The kind's name becomes part of the test's name, so it must be
                             // unique and hold only letters, digits and underscores.
                             return info.param.name;
                         });

class LaneSums : public testing::TestWithParam<SumOperandKind> {};

TEST_P(LaneSums, AnsweredSumsAreTheX87s) {
    const SumOperandKind& kind = GetParam();
    // The added 1 gives a kind whose name also occurs among the iterations' kinds another seed
    // here.
    OperandRng rng(std::hash<std::string>{}(kind.name) + 1);
    const int n = kind.name == "fast_path_boundary" ? boundary_cases : cases_per_kind;
    std::vector<double> x(n), y(n), expected(n);
    for (int i = 0; i < n; ++i) {
        const SumOperands s = kind.generate(rng);
        x[i] = s.x;
        y[i] = s.y;
        expected[i] = X87Software::round(SoftExtended(s.x) + SoftExtended(s.y));
#if MANDELVIEW_X87
        // Converting one operand is enough: the other is widened to long double for the addition,
        // and the cast then makes the second rounding, to a double.
        const double hardware = static_cast<double>(static_cast<long double>(s.x) + s.y);
        ASSERT_TRUE(same_bits(hardware, expected[i])) << "the operations differ from the x87";
#endif
    }
    for (const LaneVariant& variant : lane_variants()) {
        if (!variant.available()) {
            continue;
        }
        std::vector<LaneSumResult> results(n);
        // Takes the operands pairwise by index; a sum has a single stored value and a single
        // answered flag, so there is no separate check as there is for m.
        variant.add(x.data(), y.data(), n, results.data());
        int answered = 0;
        int mismatches = 0;
        for (int i = 0; i < n && mismatches < 5; ++i) {
            if (!results[i].answered) {
                continue;
            }
            ++answered;
            if (!same_bits(results[i].stored, expected[i])) {
                ++mismatches;
                ADD_FAILURE() << variant.name << ", case " << i << ": " << hex(x[i]) << " + "
                              << hex(y[i]) << " is " << hex(expected[i]) << ", answered "
                              << hex(results[i].stored);
            }
        }
        // As for the iterations, keeps a variant from passing by declining too much.
        EXPECT_GE(answered, kind.least_answered * n)
            << variant.name << " answered " << answered << " of " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, LaneSums, testing::ValuesIn(sum_operand_kinds()),
                         [](const testing::TestParamInfo<SumOperandKind>& info) {
                             // Subject to the same naming rule as the iterations' kinds.
                             return info.param.name;
                         });

// A table of cases whose answer the argument decides by a margin: a wrong
// factor, a missing rule or a broken half gap shows here by name.
TEST(LaneIterations, NamedCasesAnswerOrDecline) {
    // answered is what every available variant must say, so a case may be listed only if all of
    // them agree on it.
    struct Case {
        const char* what;
        KernelOperands operands;
        bool answered;
    };
    // Its square, 2^-1120, lies far below 2^-1074, the smallest positive double, yet well within
    // the extended format's range.
    const double tiny = 0x1p-560;
    // Some of the sums by hand: in the half-way case 2 * 1 * 2^-54 + 1 is 1 + 2^-53, midway
    // between 1 and 1 + 2^-52. At the subnormal midpoint 2 * 0.25 * 2^-1074 + 2^-1074 is 1.5 *
    // 2^-1074, between two neighbouring subnormals. The zero zr' comes from 0.25 - 0.25 + 0.
    const Case cases[] = {
        {"the first iteration: z = 0, c = the example's corner", {0.0, 0.0, -2.0, -1.25}, true},
        {"an orbit value of the example", {0.3, -0.7, -0.75, 0.1}, true},
        {"tiny z and subnormal c: the tiny rule", {tiny, -tiny, 1e-310, -1e-310}, true},
        {"tiny z and a zero cx: the operations (the sign of zero)",
         {tiny, tiny, 0.0, 1e-310},
         false},
        {"z at the tiny threshold: not tiny, but the subnormal grid's check",
         {0x1p-550, 0.0, 1e-310, 1e-310},
         true},
        {"z just above it, with products among the subnormals",
         {0x1.8p-537, 0x1p-540, 1e-310, -1e-310},
         true},
        {"on the real axis: a signed zero", {0.5, -0.0, -1.0, 0.0}, true},
        {"a zero zr': the operations", {0.5, 0.5, 0.0, 0.25}, false},
        {"a subnormal zi': the subnormal grid's check", {0.5, 1e-310, -1.0, 1e-310}, true},
        {"a subnormal zi' at a midpoint of the subnormal grid: the operations",
         {0.25, 0x1p-1074, -1.0, 0x1p-1074},
         false},
        {"a zero factor: zi' = cy, subnormal", {0.5, -0.0, -1.0, 1e-310}, true},
        {"zi' exactly half way between two doubles", {1.0, 0x1p-54, 0.5, 1.0}, false},
        // 2 zr zi + cy lies just above the midpoint under -2^-4, whose gap is
        // half the one above it; the x87's rounding of zr*zi takes it below.
        {"zi' next to the midpoint under a power of two",
         {0x1.00004p-1, -0x1.000000000004p-4, 0x1.01p-3, 0x1.000000101004p-22},
         false},
        {"infinite c: the operations", {0.0, 0.0, HUGE_VAL, 1.0}, false},
        {"infinite c and z: the operations", {1.0, 1.0, -HUGE_VAL, 1.0}, false},
        {"a NaN: the operations", {0.5, std::nan(""), 0.25, 0.25}, false},
    };
    for (const LaneVariant& variant : lane_variants()) {
        if (!variant.available()) {
            continue;
        }
        for (const Case& c : cases) {
            LaneIterationResult result{};
            // Each case goes in alone, with a count of 1, so no other case of the table shares its
            // call.
            variant.iterate(&c.operands.zr, &c.operands.zi, &c.operands.cx, &c.operands.cy, 1,
                            &result);
            // Equality works both ways: answering a case listed as declined fails even if the
            // value is right, so a shifted margin shows up in either direction.
            EXPECT_EQ(result.answered, c.answered) << variant.name << ": " << c.what;
            if (result.answered) {
                const IterationReference want = by_operations(c.operands);
                EXPECT_TRUE(same_bits(result.zr, want.zr) && same_bits(result.zi, want.zi))
                    << variant.name << ": " << c.what;
            }
        }
    }
}

// The shortcut away from zero leaves the rules for z near zero out of the
// vectors that need none: it must answer what every rule answers, to the
// bit, and decline what it declines, for vectors on both sides of its
// threshold and mixed ones. (What a declined lane holds is not used: a NaN
// there may come with either sign, as the compiler orders the operands.)
TEST(LaneIterations, TheShortcutAwayFromZeroIsEveryRulesIteration) {
    // The doubles directly on either side of the threshold, so that a < written in place of a <=
    // changes which rules apply to a tested value.
    const double below = std::nextafter(negligible_component, 0.0);
    const double above = std::nextafter(negligible_component, 1.0);
    const double components[] = {0.0,
                                 -0.0,
                                 negligible_component,
                                 -negligible_component,
                                 below,
                                 -below,
                                 above,
                                 tiny_z,
                                 std::nextafter(tiny_z, 0.0),
                                 0x1p-560,
                                 1e-310,
                                 0x1.8p-537,
                                 0.3,
                                 -0.7,
                                 1.5,
                                 std::nan(""),
                                 HUGE_VAL};
    // An ordinary c, a subnormal one, and one with a zero in each part. With 17 components for zr
    // and for zi this makes 17 * 17 * 4 = 1156 table cases.
    const double cs[][2] = {{-0.75, 0.1}, {1e-310, -1e-310}, {0.0, 0.25}, {-2.0, 0.0}};
    std::vector<double> zr, zi, cx, cy;
    for (const auto& c : cs) {
        for (const double r : components) {
            // zi varies fastest, so neighbours in the arrays mostly share zr and c while their zi
            // falls on different sides of the threshold, which gives the mixed vectors.
            for (const double i : components) {
                zr.push_back(r);
                zi.push_back(i);
                cx.push_back(c[0]);
                cy.push_back(c[1]);
            }
        }
    }
    // And every kind of operands, where orbits pass near zero as they go.
    for (const KernelOperandKind& kind : kernel_operand_kinds()) {
        // Another seed than in AnsweredIterationsAreTheX87s, so these are further operands, not
        // the start of the same sequence.
        OperandRng rng(std::hash<std::string>{}(kind.name) + 1);
        for (int n = 0; n < 20'000; ++n) {
            const KernelOperands c = kind.generate(rng);
            zr.push_back(c.zr);
            zi.push_back(c.zi);
            cx.push_back(c.cx);
            cy.push_back(c.cy);
        }
    }
    // The three flags must agree in every lane, declined ones included; the values count only
    // where their own flag says they are answered, zr and zi under one and m under the other.
    const auto same = [](const LaneIterationResult& a, const LaneIterationResult& b) {
        return a.answered == b.answered && a.surely_below_four == b.surely_below_four &&
               a.m_answered == b.m_answered &&
               (!a.answered || (same_bits(a.zr, b.zr) && same_bits(a.zi, b.zi))) &&
               (!a.m_answered || same_bits(a.m, b.m));
    };
    for (const LaneVariant& variant : lane_variants()) {
        if (!variant.available()) {
            continue;
        }
        // From the first case and from the second, so that each pair of
        // neighbours shares a vector once.
        for (int offset = 0; offset < 2; ++offset) {
            // One case fewer from the second start, so that the calls do not read past the arrays.
            // With two points to a vector, the first pass pairs cases 0 and 1, the second pairs 1
            // and 2.
            const int n = static_cast<int>(zr.size()) - offset;
            std::vector<LaneIterationResult> shortcut(n), every_rule(n);
            variant.iterate(&zr[offset], &zi[offset], &cx[offset], &cy[offset], n, shortcut.data());
            // Only the two paths are compared with each other here; whether their common answer is
            // the x87's is the matter of the tests above.
            variant.iterate_every_rule(&zr[offset], &zi[offset], &cx[offset], &cy[offset], n,
                                       every_rule.data());
            int mismatches = 0;
            for (int i = 0; i < n && mismatches < 5; ++i) {
                if (!same(shortcut[i], every_rule[i])) {
                    ++mismatches;
                    // Results are numbered from the pass's start, operands from the arrays' start,
                    // so the report has to add the offset back.
                    const int at = i + offset;
                    ADD_FAILURE() << variant.name << ": zr " << hex(zr[at]) << ", zi "
                                  << hex(zi[at]) << ", cx " << hex(cx[at]) << ", cy " << hex(cy[at])
                                  << ": zr' " << hex(shortcut[i].zr) << " against "
                                  << hex(every_rule[i].zr) << ", zi' " << hex(shortcut[i].zi)
                                  << " against " << hex(every_rule[i].zi) << ", answered "
                                  << shortcut[i].answered << " against " << every_rule[i].answered
                                  << ", m " << hex(shortcut[i].m) << " against "
                                  << hex(every_rule[i].m);
                }
            }
        }
    }
}

TEST(LaneVariants, ThePortableOneIsAlwaysThereAndTheChosenOneRuns) {
    // An assertion, not an expectation, because front() on an empty list is undefined.
    ASSERT_FALSE(lane_variants().empty());
    // The first variant must run on any machine, which also gives the loops of the other tests at
    // least one variant to check.
    EXPECT_TRUE(lane_variants().front().available());
    EXPECT_TRUE(chosen_lane_variant().available());
    for (const LaneVariant& variant : lane_variants()) {
        if (variant.available()) {
            // Only the width is compared, so among available variants of equal width any may be
            // the chosen one.
            EXPECT_GE(chosen_lane_variant().points_at_once, variant.points_at_once)
                << "a wider variant than " << chosen_lane_variant().name << " runs here";
        }
    }
}

// Every test here runs each variant the processor has; one it has not is
// named here, as a skip, so that the suite says what it could not hold to
// the operations on this machine.
TEST(LaneVariants, EveryVariantBuiltInRunsOnThisProcessor) {
    std::string not_run;
    for (const LaneVariant& variant : lane_variants()) {
        if (!variant.available()) {
            not_run += std::string(not_run.empty() ? "" : ", ") + variant.name;
        }
    }
    if (!not_run.empty()) {
        GTEST_SKIP() << "this processor does not run " << not_run;
    }
}

} // namespace
