#pragma once

// The labelled facts the inspector lists for one connection, and the line
// under its title: plain texts, so that the view only lays them out.

#include <optional>
#include <string>
#include <vector>

#include "app/services/live/monitor_records.hpp"

namespace brackenfold::app {

enum class Truncation { wrap, tail, middle };

struct ConnectionFact {
    std::string key;
    std::string value;
    // Shown under the value in a monospaced face.
    std::optional<std::string> secondary;
    Truncation valueMode = Truncation::wrap;
    Truncation secondaryMode = Truncation::wrap;

    // Key above the value when either line is cut, else beside it.
    bool stacked() const { return valueMode != Truncation::wrap || secondaryMode != Truncation::wrap; }
    friend bool operator==(const ConnectionFact&, const ConnectionFact&) = default;
};

std::vector<ConnectionFact> connectionFacts(const AppGroupVM& group, const FlowVM& flow,
                                            const std::string& lastSeenLabel);
// The address, and the country when one is known.
std::string locationLine(const FlowVM& flow);
// The category, and the vendor when one is known.
std::string categoryLine(const AppGroupVM& group);

}  // namespace brackenfold::app
