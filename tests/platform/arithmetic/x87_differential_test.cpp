// The software extended arithmetic against the x87 itself, a million cases
// and more per kind of operand: the 80-bit result, the double it stores to and
// the exception flags of both steps must be the coprocessor's, bit for bit.
#include "platform/arithmetic/policies.h"
#include "platform/arithmetic/soft_extended.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Rng = std::mt19937_64;

constexpr int cases_per_generator = 1'000'000;
constexpr std::uint16_t compared_flags = soft_invalid | soft_divide_by_zero | soft_overflow;

long double to_long_double(SoftExtended value) {
    long double x = 0;
    std::memcpy(&x, &value.significand, 8);
    std::memcpy(reinterpret_cast<char*>(&x) + 8, &value.sign_exponent, 2);
    return x;
}

SoftExtended to_soft(long double x) {
    SoftExtended value;
    std::memcpy(&value.significand, &x, 8);
    std::memcpy(&value.sign_exponent, reinterpret_cast<const char*>(&x) + 8, 2);
    return value;
}

// An extended value from its parts: the exponent unbiased, the significand
// with its integer bit (or without it for an extended subnormal).
long double extended(bool negative, int exponent, std::uint64_t significand) {
    constexpr int min_exponent = -16382;
    if (exponent < min_exponent) { // a subnormal: the significand moves down
        significand = exponent < min_exponent - 63 ? 1 : significand >> (min_exponent - exponent);
        exponent = min_exponent;
    }
    SoftExtended value;
    value.significand = significand;
    const int biased = (significand >> 63) == 0 ? 0 : exponent + 16383;
    value.sign_exponent = static_cast<std::uint16_t>((negative ? 0x8000 : 0) | biased);
    return to_long_double(value);
}

enum class Operation { add, subtract, multiply, divide, store };

const char* operation_name(Operation operation) {
    switch (operation) {
    case Operation::add:
        return "add";
    case Operation::subtract:
        return "subtract";
    case Operation::multiply:
        return "multiply";
    case Operation::divide:
        return "divide";
    case Operation::store:
        return "store";
    }
    return "?";
}

struct Result {
    SoftExtended value; // of the operation (the operand itself for a store)
    std::uint8_t flags; // of the operation
    double stored;      // the value stored to a double
    std::uint8_t store_flags;
};

std::uint8_t status_flags() {
    std::uint16_t status = 0;
    asm volatile("fnstsw %0" : "=m"(status) : : "memory");
    return static_cast<std::uint8_t>(status & compared_flags);
}

void clear_flags() {
    asm volatile("fnclex" : : : "memory");
}

// The operation on the coprocessor. The operands are read through volatile
// after the flags are cleared and the result written through volatile before
// they are read, so the operation falls between the two.
[[gnu::noinline]] Result on_x87(Operation operation, long double a, long double b) {
    volatile long double in_a = a;
    volatile long double in_b = b;
    Result result{};
    clear_flags();
    volatile long double value = in_a;
    switch (operation) {
    case Operation::add:
        value = in_a + in_b;
        break;
    case Operation::subtract:
        value = in_a - in_b;
        break;
    case Operation::multiply:
        value = in_a * in_b;
        break;
    case Operation::divide:
        value = in_a / in_b;
        break;
    case Operation::store:
        break;
    }
    result.flags = status_flags();
    result.value = to_soft(value);
    volatile long double to_store = value;
    clear_flags();
    volatile double stored = static_cast<double>(to_store);
    result.store_flags = status_flags();
    result.stored = stored;
    return result;
}

Result in_software(Operation operation, long double a, long double b) {
    const SoftExtended x = to_soft(a);
    const SoftExtended y = to_soft(b);
    SoftExtended value = x;
    switch (operation) {
    case Operation::add:
        value = soft_add(x, y);
        break;
    case Operation::subtract:
        value = soft_subtract(x, y);
        break;
    case Operation::multiply:
        value = soft_multiply(x, y);
        break;
    case Operation::divide:
        value = soft_divide(x, y);
        break;
    case Operation::store:
        break;
    }
    const std::uint8_t flags = value.flags;
    value.flags = 0;
    const SoftStored stored = soft_store_double(value);
    return {value, flags, stored.value, stored.flags};
}

bool same(const Result& a, const Result& b) {
    return a.value.significand == b.value.significand &&
           a.value.sign_exponent == b.value.sign_exponent && a.flags == b.flags &&
           std::bit_cast<std::uint64_t>(a.stored) == std::bit_cast<std::uint64_t>(b.stored) &&
           a.store_flags == b.store_flags;
}

std::string describe(long double x) {
    const SoftExtended v = to_soft(x);
    std::ostringstream text;
    text << std::hex << v.sign_exponent << ':' << v.significand << std::dec << " ("
         << static_cast<double>(x) << ")";
    return text.str();
}

std::string describe(const Result& r) {
    std::ostringstream text;
    text << describe(to_long_double(r.value)) << " flags " << int{r.flags} << ", stored "
         << std::hexfloat << r.stored << std::defaultfloat << " flags " << int{r.store_flags};
    return text.str();
}

// ---- operand generators ----------------------------------------------------

int uniform(Rng& rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}

bool coin(Rng& rng) {
    return (rng() & 1) != 0;
}

// A 64-bit significand with its integer bit, in patterns that reach carries
// and sticky bits: random, short (a double's 53 bits), with long runs of
// ones or zeros, or with a single low bit.
std::uint64_t significand_bits(Rng& rng) {
    const std::uint64_t top = std::uint64_t{1} << 63;
    switch (uniform(rng, 0, 5)) {
    case 0:
    case 1:
        return rng() | top;
    case 2:
        return (rng() | top) & ~std::uint64_t{0x7FF};
    case 3: { // ones below some position
        const int run = uniform(rng, 1, 63);
        return top | (rng() << run) | ((std::uint64_t{1} << run) - 1);
    }
    case 4: { // zeros below some position, then a one
        const int run = uniform(rng, 1, 62);
        return ((rng() | top) >> run << run) | (std::uint64_t{1} << uniform(rng, 0, run - 1));
    }
    default:
        return top | (std::uint64_t{1} << uniform(rng, 0, 62));
    }
}

long double random_extended(Rng& rng, int min_exponent, int max_exponent) {
    return extended(coin(rng), uniform(rng, min_exponent, max_exponent), significand_bits(rng));
}

double random_double_bits(Rng& rng) {
    for (;;) {
        const double d = std::bit_cast<double>(rng());
        if (!std::isnan(d)) {
            return d;
        }
    }
}

// A normal or subnormal double of some pattern, with an exponent in a range.
double random_double(Rng& rng, int min_exponent, int max_exponent) {
    const std::uint64_t significand = significand_bits(rng) >> 11; // 53 bits
    const int exponent = uniform(rng, min_exponent, max_exponent);
    return std::ldexp(static_cast<double>(significand), exponent - 52) * (coin(rng) ? -1 : 1);
}

double random_subnormal(Rng& rng) {
    const std::uint64_t fraction = (rng() >> uniform(rng, 12, 63)) | 1;
    return std::bit_cast<double>(fraction | (coin(rng) ? std::uint64_t{1} << 63 : 0));
}

struct Operands {
    long double a;
    long double b;
};

using Generator = std::function<Operands(Rng&)>;

// Every double, from bit patterns: all exponents, subnormals, zeros, infinities.
Operands whole_range(Rng& rng) {
    return {random_double_bits(rng), random_double_bits(rng)};
}

// Doubles of the size the iteration meets.
Operands kernel_doubles(Rng& rng) {
    return {random_double(rng, -30, 3), random_double(rng, -30, 3)};
}

// Extended values anywhere in the extended range, subnormals included.
Operands extended_range(Rng& rng) {
    return {random_extended(rng, -16445, 16383), random_extended(rng, -16445, 16383)};
}

// The kernel's chains: products of doubles (zr*zr, zi*zi, t*zi, and t*zi*2)
// as the first operand, a product or a double as the second.
Operands products(Rng& rng) {
    const auto product = [&rng] {
        const long double x = random_double(rng, -40, 4);
        const long double y = coin(rng) ? x : random_double(rng, -40, 4);
        const long double p = x * y;
        return coin(rng) ? p : p * 2.0L;
    };
    const long double a = product();
    const long double b =
        coin(rng) ? product() : static_cast<long double>(random_double(rng, -40, 3));
    return {a, b};
}

// Sums whose 64-bit result sits exactly half-way between two doubles, missed
// or not by a little below the 64 bits, so the store's second rounding
// decides (the double rounding of an expression stored to a double).
Operands double_rounding_sum(Rng& rng) {
    const int exponent = uniform(rng, -1000, 1000);
    const long double a = extended(coin(rng), exponent, (significand_bits(rng) >> 11) << 11);
    // 1024 units of the last 64-bit place is half a double's last place.
    const long double half_double_place = std::ldexp(1.0L, exponent - 53);
    const int below = uniform(rng, 65, 75);
    long double b = half_double_place * (coin(rng) ? 1 : -1);
    switch (uniform(rng, 0, 2)) {
    case 0: // a little more than the tie, lost in the 64-bit rounding
        b += std::ldexp(1.0L, exponent - below) * (coin(rng) ? 1 : -1);
        break;
    case 1: // a whole number of double places and the tie
        b += std::ldexp(static_cast<long double>(uniform(rng, -4, 4)), exponent - 52);
        break;
    default: // exactly the tie
        break;
    }
    return {a, b};
}

// Products of doubles whose exact value has 65 bits: a tie in the 64-bit
// rounding, broken to even.
Operands tie_product(Rng& rng) {
    const std::uint64_t odd = (significand_bits(rng) >> 11) | 1;
    const long double a = std::ldexp(static_cast<long double>(odd), uniform(rng, -60, 60));
    const int k = uniform(rng, 11, 13);
    const long double b =
        std::ldexp(1.0L + std::ldexp(1.0L, -k), uniform(rng, -60, 60)) * (coin(rng) ? 1 : -1);
    return {a, b};
}

// Sums with a second operand exactly half of the first's last 64-bit place
// (or one and a half): a tie in the 64-bit rounding.
Operands tie_sum(Rng& rng) {
    const int exponent = uniform(rng, -2000, 2000);
    const long double a = extended(coin(rng), exponent, significand_bits(rng));
    const long double place = std::ldexp(1.0L, exponent - 63);
    const long double b = place * (coin(rng) ? 0.5L : 1.5L) * (coin(rng) ? 1 : -1);
    return {a, b};
}

// Operands 60 to 140 binary places apart, where the bits of the smaller one
// that fall below the result's 64 bits decide the rounding through the
// sticky bit; the larger one is often a power of two, whose place below is
// half as wide.
Operands far_apart(Rng& rng) {
    const int exponent = uniform(rng, -3000, 3000);
    const std::uint64_t big = coin(rng) ? std::uint64_t{1} << 63 : significand_bits(rng);
    const long double a = extended(coin(rng), exponent, big);
    const long double b =
        extended(coin(rng), exponent - uniform(rng, 60, 140), significand_bits(rng));
    return coin(rng) ? Operands{a, b} : Operands{b, a};
}

// Nearly equal operands, so that most bits cancel: neighbouring extended
// values, and squares of neighbouring doubles as zr*zr - zi*zi has them.
Operands cancellation(Rng& rng) {
    if (coin(rng)) {
        const long double a = random_extended(rng, -5000, 5000);
        long double b = a;
        for (int step = uniform(rng, 0, 3); step > 0; --step) {
            b = std::nextafter(b, coin(rng) ? HUGE_VALL : -HUGE_VALL);
        }
        return {a, coin(rng) ? b : -b};
    }
    const double x = random_double(rng, -30, 2);
    double y = x;
    for (int step = uniform(rng, 0, 40); step > 0; --step) {
        y = std::nextafter(y, coin(rng) ? HUGE_VAL : -HUGE_VAL);
    }
    const long double a = static_cast<long double>(x) * x;
    const long double b = static_cast<long double>(y) * y;
    return {a, coin(rng) ? b : -b};
}

// Subnormal doubles as operands, and results in and around the subnormal
// doubles and the extended subnormals.
Operands subnormal(Rng& rng) {
    switch (uniform(rng, 0, 3)) {
    case 0:
        return {random_subnormal(rng), coin(rng) ? random_subnormal(rng) : random_double_bits(rng)};
    case 1: { // a product or quotient near the smallest doubles
        const int e = uniform(rng, -1080, -1010);
        const int split = uniform(rng, -600, 600);
        return {random_double(rng, split, split), random_double(rng, e - split, e - split)};
    }
    case 2: // a sum of opposite signs landing among the subnormals
        return {random_double(rng, -1022, -1000), random_double(rng, -1022, -1000)};
    default: // near and below the smallest extended normal
        return {random_extended(rng, -16445, -16300), random_extended(rng, -200, 200)};
    }
}

// Extended values around the overflow threshold of the double store, half
// a last place above the largest double, and operations that land there.
Operands overflow_threshold(Rng& rng) {
    const long double largest = DBL_MAX;
    const long double half_place = std::ldexp(1.0L, 970);
    const long double offset =
        half_place *
        (1 + std::ldexp(static_cast<long double>(uniform(rng, -64, 64)), -uniform(rng, 1, 70)));
    const long double sign = coin(rng) ? 1 : -1;
    switch (uniform(rng, 0, 2)) {
    case 0: // largest + offset: a sum near the threshold
        return {sign * largest, sign * offset};
    case 1: // a product near it
        return {sign * std::ldexp(random_double(rng, 0, 0), 500),
                std::ldexp(std::abs(random_double(rng, 0, 0)), 523)};
    default: // a quotient near it, as (max - min) / 320 has it
        return {sign * (largest + offset) * 320.0L, 320.0L};
    }
}

// |z|^2 of a z close to the circle |z| = 2: the escape test's boundary.
Operands escape_boundary(Rng& rng) {
    const double zr = std::uniform_real_distribution<double>(-2.0, 2.0)(rng);
    double zi = std::sqrt(4.0 - zr * zr);
    for (int step = uniform(rng, -20, 20); step != 0; step += step > 0 ? -1 : 1) {
        zi = std::nextafter(zi, step > 0 ? HUGE_VAL : 0.0);
    }
    return {static_cast<long double>(zr) * zr, static_cast<long double>(zi) * zi};
}

// (max - min) / 320 and / 200 for bounds anywhere, and extended quotients.
Operands quotients(Rng& rng) {
    if (coin(rng)) {
        const long double difference =
            static_cast<long double>(random_double_bits(rng)) - random_double_bits(rng);
        return {difference, coin(rng) ? 320.0L : 200.0L};
    }
    return {random_extended(rng, -9000, 9000), random_extended(rng, -9000, 9000)};
}

// Zeros, infinities and NaNs against each other and against numbers: the
// invalid operations, the divisions by zero and the extended overflow.
Operands special(Rng& rng) {
    const auto pick = [&rng]() -> long double {
        switch (uniform(rng, 0, 7)) {
        case 0:
            return coin(rng) ? 0.0L : -0.0L;
        case 1:
            return coin(rng) ? HUGE_VALL : -HUGE_VALL;
        case 2:
            return to_long_double(soft_subtract(SoftExtended(HUGE_VAL), SoftExtended(HUGE_VAL)));
        case 3: // a quiet NaN with some payload
            return extended(coin(rng), 16384, (std::uint64_t{3} << 62) | (rng() >> 2));
        case 4:
            return random_extended(rng, 16000, 16383);
        case 5:
            return random_extended(rng, -16445, -16000);
        default:
            return random_double_bits(rng);
        }
    };
    return {pick(), pick()};
}

// Two NaNs, quiet or signalling, of the same significand or of two that
// differ in their lowest bits, with either sign each: the choice between
// them, which the order of the operands must not change.
Operands nan_pairs(Rng& rng) {
    const std::uint64_t payload = (rng() >> 2) & ~std::uint64_t{3};
    const auto nan = [&](std::uint64_t low_bits) {
        const bool quiet = coin(rng);
        const std::uint64_t fraction = payload | low_bits | (quiet ? 0 : 1);
        return extended(coin(rng), 16384,
                        (std::uint64_t{1} << 63) | (quiet ? std::uint64_t{1} << 62 : 0) | fraction);
    };
    const std::uint64_t low_a = coin(rng) ? 0 : 2;
    const std::uint64_t low_b = coin(rng) ? low_a : 2 - low_a;
    return {nan(low_a), nan(low_b)};
}

// A store of extended values near the double range's ends and its ties.
Operands store_values(Rng& rng) {
    switch (uniform(rng, 0, 3)) {
    case 0:
        return {random_extended(rng, -1090, -1015), 0};
    case 1:
        return {random_extended(rng, 1015, 1030), 0};
    case 2: { // a 64-bit value with the tie pattern below a double's 53 bits
        const std::uint64_t bits = (significand_bits(rng) & ~std::uint64_t{0x7FF}) | 0x400;
        return {extended(coin(rng), uniform(rng, -1100, 1100), bits), 0};
    }
    default:
        return {random_extended(rng, -16445, 16383), 0};
    }
}

struct Case {
    std::string name;
    Operation operation;
    Generator generator;
};

std::vector<Case> cases() {
    struct Kind {
        const char* name;
        Generator generator;
        std::vector<Operation> operations;
    };
    const std::vector<Operation> all = {Operation::add, Operation::subtract, Operation::multiply,
                                        Operation::divide};
    const std::vector<Operation> sums = {Operation::add, Operation::subtract};
    const std::vector<Kind> kinds = {
        {"whole_range", whole_range, all},
        {"kernel_doubles", kernel_doubles, all},
        {"extended_range", extended_range, all},
        {"products", products, sums},
        {"double_rounding", double_rounding_sum, sums},
        {"tie_product", tie_product, {Operation::multiply}},
        {"tie_sum", tie_sum, sums},
        {"far_apart", far_apart, sums},
        {"cancellation", cancellation, sums},
        {"subnormal", subnormal, all},
        {"overflow_threshold",
         overflow_threshold,
         {Operation::add, Operation::multiply, Operation::divide}},
        {"escape_boundary", escape_boundary, {Operation::add}},
        {"quotients", quotients, {Operation::divide}},
        {"special", special, all},
        {"nan_pairs", nan_pairs, all},
        {"stores", store_values, {Operation::store}},
    };
    std::vector<Case> result;
    for (const Kind& kind : kinds) {
        for (Operation operation : kind.operations) {
            result.push_back({std::string(kind.name) + "_" + operation_name(operation), operation,
                              kind.generator});
        }
    }
    return result;
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class X87Differential : public testing::TestWithParam<Case> {};

TEST_P(X87Differential, SoftwareGivesTheCoprocessorsBits) {
    prepare_x87();
    const Case& c = GetParam();
    Rng rng(std::hash<std::string>{}(c.name));
    int mismatches = 0;
    for (int i = 0; i < cases_per_generator && mismatches < 5; ++i) {
        const Operands operands = c.generator(rng);
        const Result hardware = on_x87(c.operation, operands.a, operands.b);
        const Result software = in_software(c.operation, operands.a, operands.b);
        if (!same(hardware, software)) {
            ++mismatches;
            ADD_FAILURE() << operation_name(c.operation) << " of " << describe(operands.a)
                          << " and " << describe(operands.b)
                          << "\n  x87:      " << describe(hardware)
                          << "\n  software: " << describe(software);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Generators, X87Differential, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The kernel's and the scan's whole expressions, each rounded once at the
// end, for random values of the iteration and of the bounds.
TEST(X87DifferentialExpressions, KernelAndScanStepsStoreTheSameDoubles) {
    prepare_x87();
    Rng rng(5);
    using H = long double;
    using S = SoftExtended;
    int mismatches = 0;
    for (int i = 0; i < cases_per_generator && mismatches < 5; ++i) {
        const int range = uniform(rng, 0, 2);
        const auto pick = [&] {
            return range == 0   ? random_double(rng, -60, 2)
                   : range == 1 ? random_double(rng, -1074, 1023)
                                : random_double_bits(rng);
        };
        const double zr = pick(), zi = pick(), cx = pick(), cy = pick();
        const double hw[] = {
            static_cast<double>(H(zr) * H(zr) - H(zi) * H(zi) + H(cx)),
            static_cast<double>(H(zr) * H(zi) * H(2.0) + H(cy)),
            static_cast<double>(H(zr) * H(zr) + H(zi) * H(zi)),
            static_cast<double>((H(zr) - H(zi)) / H(320.0)),
            static_cast<double>(H(cx) - H(cy)),
            static_cast<double>(H(cx) + H(cy)),
        };
        const double sw[] = {
            X87Software::round(S(zr) * S(zr) - S(zi) * S(zi) + S(cx)),
            X87Software::round(S(zr) * S(zi) * S(2.0) + S(cy)),
            X87Software::round(S(zr) * S(zr) + S(zi) * S(zi)),
            X87Software::round((S(zr) - S(zi)) / S(320.0)),
            X87Software::round(S(cx) - S(cy)),
            X87Software::round(S(cx) + S(cy)),
        };
        for (int step = 0; step < 6; ++step) {
            if (std::bit_cast<std::uint64_t>(hw[step]) != std::bit_cast<std::uint64_t>(sw[step])) {
                ++mismatches;
                ADD_FAILURE() << "expression " << step << " of zr " << zr << ", zi " << zi
                              << ", cx " << cx << ", cy " << cy << ": x87 " << hw[step]
                              << ", software " << sw[step];
            }
        }
    }
}

} // namespace
