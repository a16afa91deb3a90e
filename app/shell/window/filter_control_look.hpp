#pragma once

// The top bar's filter control as a pure function of the firewall
// controller's status: what is drawn, in which theme colours, whether it
// glows, what a click does and what the tooltip says. Colours are theme
// token names ("accent", "amberDim", ...), resolved by the view.

#include <string>

#include "app/services/firewall/firewall_controller.hpp"
#include "app/shell/design/width_class.hpp"

namespace brackenfold::app {

struct FilterControlLook {
    enum class Kind { enableButton, pill, failure };
    enum class Action { none, enable, disable };

    Kind kind = Kind::pill;
    std::string text;
    std::string colour;
    std::string background;
    bool dot = false;
    Action action = Action::none;
    // Empty: no tooltip.
    std::string tooltip;
    // The width a failure message may take before it is cut; 0 for the rest.
    double messageCap = 0;

    friend bool operator==(const FilterControlLook&, const FilterControlLook&) = default;
};

FilterControlLook filterControlLook(const FirewallController::Status& status, BrackenfoldSize windowClass);

// The pill's text colour: ink on the accent (whose own colour only the dot
// takes), the given colour otherwise.
std::string pillTextColour(const std::string& colour);

}  // namespace brackenfold::app
