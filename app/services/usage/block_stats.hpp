#pragma once

// What got blocked recently: the roll-up of the history database over a
// window the user picks, as the diagnostics screen shows it.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/flow/clock.hpp"

namespace brackenfold::app {

enum class BlockStatsWindow : std::uint8_t { hour, day, week };

inline constexpr std::array<BlockStatsWindow, 3> allBlockStatsWindows = {
    BlockStatsWindow::hour, BlockStatsWindow::day, BlockStatsWindow::week};

// "Last hour", "Last 24 hours", "Last 7 days": the window's identity and label.
std::string_view windowLabel(BlockStatsWindow window);
std::chrono::seconds windowLength(BlockStatsWindow window);

struct BlockedApp {
    std::string name;
    // Empty when the rows had none.
    std::string signingId;
    std::int64_t dropped = 0;
    std::int64_t distinctEndpoints = 0;

    // "sig:" + signing identifier, or "name:" + name without one.
    std::string id() const;
    friend bool operator==(const BlockedApp&, const BlockedApp&) = default;
};

struct BlockedEndpoint {
    // The host, or the address when the rows had no host; without the port.
    std::string label;
    int port = 0;
    std::int64_t dropped = 0;
    std::int64_t distinctApps = 0;

    // The label alone: one host on two ports gives two entries of one id.
    const std::string& id() const { return label; }
    friend bool operator==(const BlockedEndpoint&, const BlockedEndpoint&) = default;
};

struct BlockStats {
    std::string windowLabel;
    nerit::flow::Instant generatedAt;
    std::int64_t dropped = 0;
    // Connections that ended in the window.
    std::int64_t retired = 0;
    // Most drops first, then by name.
    std::vector<BlockedApp> apps;
    // Most drops first, then by label.
    std::vector<BlockedEndpoint> endpoints;
    bool historyAvailable = false;
    std::int64_t rowsExamined = 0;
    // What the window selects: the same total as `retired`.
    std::int64_t rowsMatched = 0;

    // The sentence saying how much of the window the counts cover.
    std::string coverageNote() const;
};

}  // namespace brackenfold::app
