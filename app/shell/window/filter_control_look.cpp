/*
 * Chooses the look of the filter control with one switch over the controller's status. The states
 * that wait for something share the amber pill and take no click. The message and the window class
 * matter only for a failure.
 */
#include "app/shell/window/filter_control_look.hpp"

namespace brackenfold::app {

namespace {

using Case = FirewallController::Status::Case;
using Kind = FilterControlLook::Kind;
using Action = FilterControlLook::Action;

// The look shared by the waiting states: no dot, no action and no message cap. Only the text and
// the tooltip differ, and leaving out the tooltip means none is shown.
FilterControlLook amberPill(std::string text, std::string tooltip = {}) {
    return {Kind::pill, std::move(text), "amber", "amberDim", false, Action::none, std::move(tooltip), 0};
}

}  // namespace

FilterControlLook filterControlLook(const FirewallController::Status& status, BrackenfoldSize windowClass) {
    switch (status.kind) {
        case Case::idle:
            return {Kind::enableButton, "Enable filter", "accentInk", "accent", false, Action::enable, {}, 0};
        // Both steps look the same, so the control does not change when one follows the other.
        case Case::activating:
        case Case::enabling:
            return amberPill("Activating…");
        case Case::needsApproval:
            return amberPill("Approve as administrator",
                             "Linux needs an administrator’s approval before Brackenfold can filter traffic. "
                             "Approve it in the administrator authentication dialog. It installs a component "
                             "that runs in the background and sees the connections your apps make; nothing "
                             "leaves this computer.");
        case Case::needsReboot:
            return amberPill("Restart to finish", "Restart your computer to finish enabling the Brackenfold filter.");
        case Case::updating:
            return amberPill("Updating filter…",
                             "Installing the updated filter service — the swap happens with filtering off, so "
                             "your network stays up.");
        // The one state whose click turns filtering off.
        case Case::enabled:
            return {Kind::pill, "Protected", "accent", "accentDim", true, Action::disable,
                    "Filtering active — click to turn off", 0};
        case Case::demonstration:
            // Nothing here turns the demonstration's filter off: it ends with the app.
            return {Kind::pill, "Demonstration", "accent", "accentDim", true, Action::none,
                    "A demonstration: Brackenfold’s filter plays made-up connections and holds them to your rules. "
                    "Nothing on this computer is filtered, and quitting Brackenfold ends it.",
                    0};
        // The message serves as both text and tooltip: the text may be cut at the cap, while the
        // tooltip keeps it whole. The cap is 140 in a compact window and 280 in any other. The
        // action is the same as for idle, so a retry is simply another enable.
        case Case::failed:
            return {Kind::failure, status.message, "coral", "coralDim", false, Action::enable, status.message,
                    windowClass == BrackenfoldSize::compact ? 140.0 : 280.0};
    }
    // Reached only for a status outside the cases above, as each of them returns; it gives an
    // amber pill with no text and no click.
    return amberPill({});
}

// Only "accent" is swapped: the "Protected" pill gets "ink" text, while "amber" comes back as
// "amber".
std::string pillTextColour(const std::string& colour) { return colour == "accent" ? "ink" : colour; }

}  // namespace brackenfold::app
