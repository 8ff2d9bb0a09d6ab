// Operands for the kernel's iteration (zr, zi, cx, cy) and for the scan's sums
// of two doubles, by kind: the kinds of the operation-by-operation
// differential tests (the whole double range, the kernel's sizes, ties in the
// 64-bit rounding, double rounding at the store, far-apart operands,
// cancellation, subnormals, the overflow threshold, the escape boundary,
// zeros and infinities), and the fast path's own boundary, where the exact
// value lies within a few times the x87's rounding bound of a midpoint
// between two doubles. Portable: doubles only, no long double.
#pragma once

#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using OperandRng = std::mt19937_64;

struct KernelOperands {
    double zr;
    double zi;
    double cx;
    double cy;
};

struct SumOperands {
    double x;
    double y;
};

struct KernelOperandKind {
    std::string name;
    std::function<KernelOperands(OperandRng&)> generate;
    // The least share of cases the fast path should answer: 0 where the kind
    // lies mostly outside its domain.
    double least_answered;
};

struct SumOperandKind {
    std::string name;
    std::function<SumOperands(OperandRng&)> generate;
    double least_answered;
};

// Test names that say which kind ran.
inline void PrintTo(const KernelOperandKind& kind, std::ostream* out) {
    *out << kind.name;
}
inline void PrintTo(const SumOperandKind& kind, std::ostream* out) {
    *out << kind.name;
}

std::vector<KernelOperandKind> kernel_operand_kinds();
std::vector<SumOperandKind> sum_operand_kinds();
