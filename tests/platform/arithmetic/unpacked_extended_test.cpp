// The operations on unpacked values against the SoftExtended operations, at
// the edges where they differ in how they get there: additions whose operands
// lie about 64 places apart (the 128-bit alignment, where they decline),
// differences that cancel 64 bits or more, exact zeros and their signs,
// products that carry into the next power of two, and stores among the
// subnormals and at the top of the double range. Every value they do not
// decline must be the SoftExtended operations' to the bit, and they may
// decline only where their own description says.
#include "platform/arithmetic/double_bits.h"
#include "platform/arithmetic/soft_extended.h"
#include "platform/arithmetic/unpacked_extended.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>

namespace {

using Rng = std::mt19937_64;
using U = UnpackedExtended;
using S = SoftExtended;

constexpr int cases_per_shape = 200'000;

int uniform(Rng& rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}

double sign(Rng& rng) {
    return (rng() & 1) != 0 ? 1.0 : -1.0;
}

// A double with a significand of some pattern (random, a run of ones at the
// bottom, a single low bit, a power of two) and an exponent in a range.
double patterned(Rng& rng, int min_exponent, int max_exponent) {
    const std::uint64_t top = std::uint64_t{1} << 52;
    std::uint64_t bits = 0;
    switch (uniform(rng, 0, 3)) {
    case 0:
        bits = (rng() & (top - 1)) | top;
        break;
    case 1:
        bits = top | ((std::uint64_t{1} << uniform(rng, 1, 52)) - 1);
        break;
    case 2:
        bits = top | (std::uint64_t{1} << uniform(rng, 0, 51));
        break;
    default:
        bits = top;
        break;
    }
    return std::ldexp(static_cast<double>(bits), uniform(rng, min_exponent, max_exponent) - 52) *
           sign(rng);
}

bool same_value(const U& unpacked, const S& soft) {
    const int biased = unpacked.parts.significand == 0 ? 0 : unpacked.parts.exponent + 16383;
    return unpacked.parts.significand == soft.significand &&
           ((unpacked.parts.negative ? 0x8000 : 0) | biased) == soft.sign_exponent;
}

std::string describe(const U& unpacked, const S& soft) {
    std::ostringstream text;
    text << std::hex << "unpacked " << (unpacked.parts.negative ? "-" : "+") << "0x"
         << unpacked.parts.significand << std::dec << " * 2^" << unpacked.parts.exponent
         << (unpacked.declined ? " (declined)" : "") << std::hex << ", SoftExtended 0x"
         << soft.sign_exponent << ":0x" << soft.significand;
    return text.str();
}

// Four doubles and the expression both arithmetics evaluate on them.
struct Operands {
    double a, b, c, d;
};

struct Shape {
    std::string name;
    std::function<Operands(Rng&)> generate;
    std::function<U(const Operands&)> unpacked;
    std::function<S(const Operands&)> soft;
    // Where a decline is allowed: the operands of the shape's addition are 64
    // or 65 places apart.
    std::function<bool(const Operands&)> may_decline;
};

// Two products whose exponents lie a given distance apart, around 64.
Operands products_apart(Rng& rng, int low, int high) {
    const double a = patterned(rng, -30, 30);
    const double b = patterned(rng, -30, 30);
    const int distance = uniform(rng, low, high);
    const double c = patterned(rng, -30, 30);
    const double d =
        std::ldexp(patterned(rng, 0, 0), std::ilogb(a) + std::ilogb(b) - std::ilogb(c) - distance);
    return {a, b, c, d};
}

// a*b and c*d whose exact values differ by t*k, for a and c, b and d within
// 2^52 of each other: rounded to 64 bits they are equal or a few units of the
// last place apart, so that their difference cancels 62 bits and more (all
// 64 of them, or exactly, where k is 0).
Operands nearly_equal_products(Rng& rng) {
    const auto r = static_cast<std::int64_t>((rng() >> 14) | (std::uint64_t{1} << 50));
    const std::int64_t t = uniform(rng, 1, 1 << 20);
    const std::int64_t k =
        static_cast<std::int64_t>(uniform(rng, -(1 << 22), 1 << 22)) * (std::int64_t{1} << 20) / t;
    const double unit = std::ldexp(1.0, 52);
    const int e1 = uniform(rng, -100, 100);
    const int e2 = uniform(rng, -100, 100);
    const double a = std::ldexp(unit + static_cast<double>(r + t), e1 - 52) * sign(rng);
    const double b = std::ldexp(unit + static_cast<double>(r + k), e2 - 52);
    const double c = std::ldexp(unit + static_cast<double>(r), e1 - 52) * (a < 0 ? -1.0 : 1.0);
    const double d = std::ldexp(unit + static_cast<double>(r + t + k), e2 - 52);
    return {a, b, c, d};
}

bool products_64_or_65_apart(const Operands& o) {
    const U first = U(o.a) * U(o.b);
    const U second = U(o.c) * U(o.d);
    const int distance = std::abs(first.parts.exponent - second.parts.exponent);
    return distance == 64 || distance == 65;
}

std::vector<Shape> shapes() {
    const auto never = [](const Operands&) { return false; };
    return {
        {"sum_at_the_alignment_edge", [](Rng& rng) { return products_apart(rng, 56, 72); },
         [](const Operands& o) { return U(o.a) * U(o.b) + U(o.c) * U(o.d); },
         [](const Operands& o) { return S(o.a) * S(o.b) + S(o.c) * S(o.d); },
         products_64_or_65_apart},
        {"difference_at_the_alignment_edge", [](Rng& rng) { return products_apart(rng, 56, 72); },
         [](const Operands& o) { return U(o.a) * U(o.b) - U(o.c) * U(o.d); },
         [](const Operands& o) { return S(o.a) * S(o.b) - S(o.c) * S(o.d); },
         products_64_or_65_apart},
        {"difference_one_place_apart", [](Rng& rng) { return products_apart(rng, 0, 2); },
         [](const Operands& o) { return U(o.a) * U(o.b) - U(o.c) * U(o.d); },
         [](const Operands& o) { return S(o.a) * S(o.b) - S(o.c) * S(o.d); }, never},
        {"difference_of_products_equal_to_64_bits", nearly_equal_products,
         [](const Operands& o) { return U(o.a) * U(o.b) - U(o.c) * U(o.d); },
         [](const Operands& o) { return S(o.a) * S(o.b) - S(o.c) * S(o.d); }, never},
        // x*y - x*y' with y' a few doubles from y: some 50 bits cancel, or
        // all of them.
        {"cancelling_difference",
         [](Rng& rng) {
             const double x = patterned(rng, -40, 40);
             const double y = patterned(rng, -40, 40);
             double y2 = y;
             for (int n = uniform(rng, 0, 2); n > 0; --n) {
                 y2 = std::nextafter(y2, (rng() & 1) != 0 ? HUGE_VAL : -HUGE_VAL);
             }
             return Operands{x, y, (rng() & 1) != 0 ? x : -x, (rng() & 1) != 0 ? y2 : -y2};
         },
         [](const Operands& o) { return U(o.a) * U(o.b) - U(o.c) * U(o.d); },
         [](const Operands& o) { return S(o.a) * S(o.b) - S(o.c) * S(o.d); }, never},
        // Signed zeros in every place of a product plus a double.
        {"zeros",
         [](Rng& rng) {
             const auto any = [&rng]() {
                 const double choices[] = {0.0, -0.0, patterned(rng, -5, 5)};
                 return choices[uniform(rng, 0, 2)];
             };
             return Operands{any(), any(), any(), 0.0};
         },
         [](const Operands& o) { return U(o.a) * U(o.b) + U(o.c); },
         [](const Operands& o) { return S(o.a) * S(o.b) + S(o.c); }, never},
        // Significands near all ones, whose products and sums carry into the
        // next power of two; doubled, as the kernel doubles.
        {"carries",
         [](Rng& rng) {
             const auto near_one = [&rng]() {
                 return std::ldexp(2.0 - std::ldexp(1.0, -uniform(rng, 20, 52)),
                                   uniform(rng, -3, 3)) *
                        sign(rng);
             };
             return Operands{near_one(), near_one(), near_one(), near_one()};
         },
         [](const Operands& o) { return U(o.a) * U(o.b) * U(2.0) + U(o.c) * U(o.d); },
         [](const Operands& o) { return S(o.a) * S(o.b) * S(2.0) + S(o.c) * S(o.d); }, never},
        // Subnormal doubles, and products of them far below the double range.
        {"subnormals",
         [](Rng& rng) {
             const auto tiny = [&rng]() {
                 return std::ldexp(static_cast<double>(rng() & ((std::uint64_t{1} << 52) - 1)),
                                   -1074) *
                        sign(rng);
             };
             return Operands{tiny(), patterned(rng, -1022, -900), tiny(), tiny()};
         },
         [](const Operands& o) { return U(o.a) * U(o.b) + U(o.c) - U(o.d); },
         [](const Operands& o) { return S(o.a) * S(o.b) + S(o.c) - S(o.d); }, never},
    };
}

class UnpackedOperations : public testing::TestWithParam<Shape> {};

void PrintTo(const Shape& shape, std::ostream* out) {
    *out << shape.name;
}

TEST_P(UnpackedOperations, AreTheSoftExtendedOperationsWhereTheyDoNotDecline) {
    const Shape& shape = GetParam();
    Rng rng(std::hash<std::string>{}(shape.name));
    int mismatches = 0;
    int declined = 0;
    for (int i = 0; i < cases_per_shape && mismatches < 5; ++i) {
        const Operands o = shape.generate(rng);
        const U unpacked = shape.unpacked(o);
        const S soft = shape.soft(o);
        if (unpacked.declined) {
            ++declined;
            if (!shape.may_decline(o)) {
                ++mismatches;
                ADD_FAILURE() << std::hexfloat << "declined: " << o.a << ", " << o.b << ", " << o.c
                              << ", " << o.d;
            }
            continue;
        }
        if (!same_value(unpacked, soft)) {
            ++mismatches;
            ADD_FAILURE() << std::hexfloat << o.a << ", " << o.b << ", " << o.c << ", " << o.d
                          << ": " << describe(unpacked, soft);
        }
    }
    // The shapes at the alignment edge decline a share of their cases, and
    // answer most of them.
    EXPECT_LT(declined, cases_per_shape / 4) << shape.name;
}

INSTANTIATE_TEST_SUITE_P(Shapes, UnpackedOperations, testing::ValuesIn(shapes()),
                         [](const testing::TestParamInfo<Shape>& info) { return info.param.name; });

// The store of a product, where the double's rounding differs most: among
// the subnormals (down to less than half the smallest one), at the smallest
// normal, at ties of the second rounding, and at the top of the range, where
// an overflow declines.
TEST(UnpackedStore, IsTheSoftExtendedStoreOrDeclinesAnOverflow) {
    Rng rng(21);
    int mismatches = 0;
    for (int i = 0; i < 400'000 && mismatches < 5; ++i) {
        double a = 0;
        double b = 0;
        switch (uniform(rng, 0, 3)) {
        case 0: // among the subnormals and below them
            a = patterned(rng, -600, -400);
            b = patterned(rng, -1077 - std::ilogb(a), -1020 - std::ilogb(a));
            break;
        case 1: // around the largest double
            a = patterned(rng, 500, 520);
            b = patterned(rng, 1021 - std::ilogb(a), 1024 - std::ilogb(a));
            break;
        case 2: // a tie of the 53-bit rounding: 1 + 2^-53 exactly, times a power of two
            a = std::ldexp(1.0 + std::ldexp(1.0, -52) * uniform(rng, 0, 3), uniform(rng, -30, 30));
            b = 1.0 + std::ldexp(1.0, -uniform(rng, 1, 52));
            break;
        default:
            a = patterned(rng, -1000, 1000);
            b = patterned(rng, -1000, 1000);
            break;
        }
        const UnpackedStored unpacked = store_unpacked(U(a) * U(b));
        const SoftStored soft = soft_store_double(S(a) * S(b));
        if ((soft.flags & soft_overflow) != 0) {
            if (!unpacked.declined) {
                ++mismatches;
                ADD_FAILURE() << std::hexfloat << a << " * " << b << " overflows, not declined";
            }
            continue;
        }
        if (unpacked.declined || bits_of(unpacked.value) != bits_of(soft.value)) {
            ++mismatches;
            ADD_FAILURE() << std::hexfloat << a << " * " << b << ": unpacked " << unpacked.value
                          << (unpacked.declined ? " (declined)" : "") << ", SoftExtended "
                          << soft.value;
        }
    }
}

TEST(UnpackedExtended, DeclinesWhatIsNotFinite) {
    for (const double value : {HUGE_VAL, -HUGE_VAL, std::nan("")}) {
        EXPECT_TRUE(U(value).declined) << value;
        EXPECT_TRUE((U(value) * U(1.0) + U(0.5)).declined) << value;
        EXPECT_TRUE(store_unpacked(U(1.0) - U(value)).declined) << value;
    }
    EXPECT_FALSE(U(DBL_MAX).declined);
    EXPECT_FALSE(U(DBL_TRUE_MIN).declined);
    EXPECT_TRUE(store_unpacked(U(DBL_MAX) + U(DBL_MAX)).declined);
    EXPECT_FALSE(store_unpacked(U(DBL_MAX) * U(1.0)).declined);
}

TEST(UnpackedExtended, ExactZerosHaveTheSignsOfTheOperations) {
    struct Case {
        const char* what;
        U value;
        bool negative;
    };
    const Case cases[] = {
        {"x - x", U(0.75) - U(0.75), false},
        {"-x + x", U(-0.75) + U(0.75), false},
        {"-0 + -0", U(-0.0) + U(-0.0), true},
        {"-0 - 0", U(-0.0) - U(0.0), true},
        {"0 - 0", U(0.0) - U(0.0), false},
        {"-0 * 3", U(-0.0) * U(3.0), true},
        {"-0 * -3", U(-0.0) * U(-3.0), false},
        {"x*y - x*y", U(0.1) * U(0.3) - U(0.3) * U(0.1), false},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.value.declined) << c.what;
        EXPECT_EQ(c.value.parts.significand, 0u) << c.what;
        EXPECT_EQ(c.value.parts.negative, c.negative) << c.what;
        EXPECT_EQ(bits_of(store_unpacked(c.value).value), c.negative ? bits_of(-0.0) : 0u)
            << c.what;
    }
}

} // namespace
