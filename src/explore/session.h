// What the companion does after each run of the program: the session goes on
// with the view a gesture chose, or ends as the run ended.
#pragma once

#include "explore/history.h"
#include "explore/next_view.h"
#include "explore/view.h"

#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view precision_limit_message =
    "as deep as double precision goes here: zoom out or go back";
inline constexpr std::string_view no_view_before_message = "no view before this one";
inline constexpr std::string_view no_view_after_message = "no view after this one";

struct SessionStep {
    // nullopt: the session ends, with the run's own status.
    std::optional<View> next;
    // A line to say before the next run (without the line end); empty for none.
    std::string message;
};

// The step after a run that ended normally with status 0 and wrote channel
// (the whole of what it wrote there, empty for nothing): a run without a
// gesture, or whose report cannot be read, ends the session; a zoom that the
// program's doubles cannot draw, or Back at the first view (Forward at the
// last), says so and draws the same view again.
SessionStep step_after_run(ViewHistory& history, std::string_view channel);
