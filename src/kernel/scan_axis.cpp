/*
 * Selects the arithmetic at run time, which ScanAxis takes at compile time; builds without
 * MANDELVIEW_X87 have only software.
 */
#include "kernel/scan_axis.h"

double scan_sample(double min, double max, double divisor, int index) {
#if MANDELVIEW_X87
    if (chosen_arithmetic() == ArithmeticPath::hardware) {
        return ScanAxis<X87Hardware, AxisStore::unchecked>::sample(min, max, divisor, index);
    }
#endif
    return ScanAxis<X87SoftwareKernel, AxisStore::unchecked>::sample(min, max, divisor, index);
}
