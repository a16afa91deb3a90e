/*
 * Maps each connection state to its theme colours, symbol name and spoken label in one switch,
 * which other code can query without holding any state.
 */
#include "app/shell/design/status_look.hpp"

#include "app/shell/design/theme_tokens.hpp"

namespace brackenfold::app {

StatusLook statusLook(FlowStatus status) {
    switch (status) {
    case FlowStatus::allow: return {theme::teal, theme::tealDim, "checkmark", "Allowed"};
    case FlowStatus::deny: return {theme::coral, theme::coralDim, "slash.circle.fill", "Blocked"};
    case FlowStatus::pending: return {theme::amber, theme::amberDim, "clock.fill", "Awaiting review"};
    case FlowStatus::closed: return {theme::ink3, theme::tealDim, "circle", "Closed"};
    }
    // Reached only by a value outside the enumeration, such as a cast integer.
    return {theme::ink3, theme::tealDim, "circle", "Closed"};
}

}  // namespace brackenfold::app
