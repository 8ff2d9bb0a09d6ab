/*
 * Turns what a run wrote on its channel into the next view and a message, keeping the history in
 * step.
 */
#include "explore/session.h"

SessionStep step_after_run(ViewHistory& history, std::string_view channel) {
    const std::optional<GestureReport> report = parse_report(channel);
    if (!report) {
        return {};
    }
    // Comes before the switch, so that Back, Forward and go_to all act on a history that has been
    // told which view the run drew.
    history.begin(report->view);
    switch (report->gesture) {
    case ReportedGesture::back:
        if (const std::optional<View> before = history.back()) {
            return {*before, ""};
        }
        return {report->view, std::string(no_view_before_message)};
    case ReportedGesture::forward:
        if (const std::optional<View> after = history.forward()) {
            return {*after, ""};
        }
        return {report->view, std::string(no_view_after_message)};
    case ReportedGesture::rectangle:
    case ReportedGesture::zoom_in:
    case ReportedGesture::zoom_out:
        break;
    }
    const View next = view_of_gesture(*report);
    // Tested before go_to, so a view that cannot be drawn is not handed to the history, and the
    // reported view is drawn again.
    if (!view_resolves(next)) {
        return {report->view, std::string(precision_limit_message)};
    }
    history.go_to(next);
    return {next, ""};
}
