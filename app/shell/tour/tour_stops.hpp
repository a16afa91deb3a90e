/*
 * Holds the tour's whole content as a table fixed at compile time. The model takes its stop count
 * and index limits from the table's size, and its walking order from the order of the rows. The
 * texts are views of string literals, so they stay valid for as long as the program runs.
 */
#pragma once

// The eight stops of the guided tour, in order. A stop may point at one
// control of the window (its tour anchor) and may switch the window to a
// section while it is current.

#include <array>
#include <optional>
#include <string_view>

#include "app/shell/window/app_section.hpp"

namespace brackenfold::app::tour {

struct TourStop {
    // Without an anchor the card is centred, as for the first stop.
    std::optional<std::string_view> anchor;
    // When absent, the model reports -1 to QML.
    std::optional<AppSection> section;
    std::string_view symbol;
    std::string_view title;
    std::string_view body;
};

// The size is written out: a ninth row fails to compile until it is raised, while a size above the
// number of rows would add blank stops at the end.
inline constexpr std::array<TourStop, 8> tourStops{{
    {std::nullopt, std::nullopt, "hand.wave", "A quick tour",
     "Take a quick look at the features of Brackenfold before you begin."},
    {"nav.Report", AppSection::report, "chart.bar.doc.horizontal", "Your privacy report card",
     "Which apps reached trackers, how many connections happened, what got blocked. Get to know it all at a "
     "glance."},
    {"nav.Monitor", AppSection::monitor, "waveform.path.ecg", "Monitor live network connections",
     "Live internet traffic grouped by apps and countries."},
    {"nav.Map", AppSection::map, "globe.americas", "Live internet traffic on a world map",
     "See which countries your computer is talking to at any given moment."},
    {"nav.Rules", AppSection::rules, "slider.horizontal.3", "Allow or block connections",
     "Set a rule per app or per site. A blocked connection is dropped on this computer before it ever leaves."},
    {"settings.siteBlocking", AppSection::settings, "hand.raised", "Block sites inside a browser",
     "The filter works app by app. Turn this on to also block single websites in your browser."},
    {"settings.httpsNaming", AppSection::settings, "tag", "Name connections that show as an IP",
     "Some connections only show a number. Turn this on and Brackenfold labels them with the site name."},
    {"firewall", std::nullopt, "bolt.shield", "The main control switch",
     "Turn on the filter up here and Brackenfold starts watching the network connections."},
}};

}  // namespace brackenfold::app::tour
