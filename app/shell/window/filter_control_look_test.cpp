/*
 * Checks the look for each status, the failure look for each window class, and the text colour
 * rule. Most of the looks are compared whole, so a change to a wording, a colour token or an
 * action shows up here. Failure has a test of its own because it alone depends on the message and
 * the window class.
 */
#include "app/shell/window/filter_control_look.hpp"

#include <gtest/gtest.h>

namespace brackenfold::app {
namespace {

using Case = FirewallController::Status::Case;
using Kind = FilterControlLook::Kind;
using Action = FilterControlLook::Action;

TEST(FilterControlLookTest, EveryStatusHasItsLook) {
    struct Row {
        Case status;
        FilterControlLook look;
    };
    // Kept outside the table because of its length. The pieces are split differently from those in
    // the code under test, but adjacent literals join into one string, so only the joined text has
    // to agree.
    const std::string approval =
        "Linux needs an administrator’s approval before Brackenfold can filter traffic. Approve it in the "
        "administrator authentication dialog. It installs a component that runs in the background and sees the "
        "connections your apps make; nothing leaves this computer.";
    // Each row gives the fields in the order they are declared: kind, text, text colour,
    // background, dot, action, tooltip, message cap. An empty tooltip stands for none.
    const Row rows[] = {
        {Case::idle, {Kind::enableButton, "Enable filter", "accentInk", "accent", false, Action::enable, "", 0}},
        {Case::activating, {Kind::pill, "Activating…", "amber", "amberDim", false, Action::none, "", 0}},
        // Enabling is drawn exactly like activating.
        {Case::enabling, {Kind::pill, "Activating…", "amber", "amberDim", false, Action::none, "", 0}},
        {Case::needsApproval,
         {Kind::pill, "Approve as administrator", "amber", "amberDim", false, Action::none, approval, 0}},
        {Case::needsReboot,
         {Kind::pill, "Restart to finish", "amber", "amberDim", false, Action::none,
          "Restart your computer to finish enabling the Brackenfold filter.", 0}},
        {Case::updating,
         {Kind::pill, "Updating filter…", "amber", "amberDim", false, Action::none,
          "Installing the updated filter service — the swap happens with filtering off, so your network stays "
          "up.",
          0}},
        // One click turns filtering off.
        {Case::enabled,
         {Kind::pill, "Protected", "accent", "accentDim", true, Action::disable,
          "Filtering active — click to turn off", 0}},
        // Filtering too, but nothing the app could do to it would work: it
        // offers no click and blames no install.
        {Case::demonstration,
         {Kind::pill, "Demonstration", "accent", "accentDim", true, Action::none,
          "A demonstration: Brackenfold’s filter plays made-up connections and holds them to your rules. Nothing "
          "on this computer is filtered, and quitting Brackenfold ends it.",
          0}},
    };
    for (const Row& row : rows) {
        // The message is left empty because these states do not use it, and the window class could
        // be any for the same reason. The status is printed as a number to tell which row failed.
        EXPECT_EQ(filterControlLook({row.status, {}}, BrackenfoldSize::regular), row.look)
            << static_cast<int>(row.status);
    }
}

TEST(FilterControlLookTest, FailureCapsItsMessageByWindowClassAndRetries) {
    // Far longer than would fit under either cap, yet expected back whole below: the function only
    // reports the width allowed, and the cutting is left to whoever draws the text.
    const std::string message(400, 'x');
    struct Row {
        BrackenfoldSize size;
        double cap;
    };
    // Wide gets the same 280 as regular, since only compact is singled out.
    for (const Row row : {Row{BrackenfoldSize::compact, 140}, Row{BrackenfoldSize::regular, 280},
                          Row{BrackenfoldSize::wide, 280}}) {
        const FilterControlLook look = filterControlLook(FirewallController::Status::failed(message), row.size);
        EXPECT_EQ(look.kind, Kind::failure);
        EXPECT_EQ(look.text, message);
        EXPECT_EQ(look.tooltip, message) << "the whole message stays readable";
        EXPECT_EQ(look.colour, "coral");
        EXPECT_EQ(look.action, Action::enable) << "Retry enables, whatever failed";
        EXPECT_EQ(look.messageCap, row.cap);
    }
    // With no message both the text and the tooltip are empty, so the kind alone has to tell the
    // view that this is a failure.
    const FilterControlLook empty = filterControlLook(FirewallController::Status::failed(""), BrackenfoldSize::wide);
    EXPECT_EQ(empty.text, "");
    EXPECT_EQ(empty.kind, Kind::failure) << "Retry is shown even without a message";
}

// One colour that is swapped and two that must pass through unchanged.
TEST(FilterControlLookTest, PillTextIsInkOnlyOnTheAccent) {
    EXPECT_EQ(pillTextColour("accent"), "ink");
    EXPECT_EQ(pillTextColour("amber"), "amber");
    EXPECT_EQ(pillTextColour("coral"), "coral");
}

}  // namespace
}  // namespace brackenfold::app
