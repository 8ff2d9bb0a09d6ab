/*
 * Builds the error text for an arithmetic trap and ends the process with it: report_for picks the
 * number, wording and exit status, and report_arithmetic_trap joins them for end_process.
 */
#include "platform/arithmetic/trap_report.h"

#include "platform/process/process.h"

#include <string>
#include <string_view>

namespace {

struct TrapReport {
    std::string_view number;
    std::string_view kind_text;
    int exit_status;
};

TrapReport report_for(ArithmeticTrap trap) {
    switch (trap) {
    case ArithmeticTrap::invalid_operation:
        return {"01", "invalid\r\n", 129};
    case ArithmeticTrap::overflow:
        return {"04", "overflow\r\n", 132};
    }
    // Reached only by a value that is no enumerator, which is reported as an invalid operation.
    return {"01", "invalid\r\n", 129};
}

} // namespace

void report_arithmetic_trap(ArithmeticTrap trap) {
    const TrapReport report = report_for(trap);
    std::string text = "\r\n";
    text += "run-time error ";
    text += "M61";
    text += report.number;
    text += ": MATH\r\n- floating-point error: ";
    text += report.kind_text;
    end_process(report.exit_status, text);
}
