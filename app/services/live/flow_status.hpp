#pragma once

namespace brackenfold::app {

// The state a connection or endpoint row shows.
enum class FlowStatus { allow, deny, pending, closed };

// The status that marks a row holding both: deny over pending over allow
// over closed.
constexpr FlowStatus worseStatus(FlowStatus a, FlowStatus b) {
    const auto severity = [](FlowStatus status) {
        switch (status) {
            case FlowStatus::deny:
                return 3;
            case FlowStatus::pending:
                return 2;
            case FlowStatus::allow:
                return 1;
            case FlowStatus::closed:
                return 0;
        }
        return 0;
    };
    return severity(b) > severity(a) ? b : a;
}

}  // namespace brackenfold::app
