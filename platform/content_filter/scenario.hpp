#pragma once

// A demonstration run written down: the processes the code-identity table
// knows, and the framework's events in time. The file is one JSON object:
//
// {
//   "processes": [
//     {"pid": 412, "identifier": "org.example.Mail", "team": "EXAMPLE", "platform": false,
//      "examinationSeconds": 0.2},
//     {"pid": 77, "examinable": false}
//   ],
//   "settingsError": "text",                        (optional: applying settings fails)
//   "events": [
//     {"at": 0, "startingRules": {"default": "SilentAllow", "rules": []}},
//     {"at": 0, "start": true},
//     {"at": 0.5, "flow": {"name": "mail-1", "pid": 412, "address": "93.184.216.34", "port": 993,
//                          "hostname": "imap.example.org", "protocol": "tcp", "direction": "outbound"}},
//     {"at": 1.5, "statistics": {"flow": "mail-1", "in": 5400, "out": 800}},
//     {"at": 3, "close": {"flow": "mail-1", "in": 9100, "out": 1200}},
//     {"at": 4, "rules": {"default": "SilentAllow", "rules": []}},
//     {"at": 5, "post": "historyClear"},
//     {"at": 6, "stop": 1}
//   ]
// }
//
// "at" is seconds since the run began, never decreasing. A flow without "pid"
// carries no process token, one without "address" no remote endpoint;
// "kind" "other" makes it a flow that is not a socket flow. "protocol" is
// "tcp", "udp" or a protocol number; "direction" "outbound", "inbound" or
// "any"; "port" a number or the text the framework would pass on. "post"
// names "rulesChanged", "historyClear" or "diagnosticsPurge". "rules"
// replaces the rules document as the user would; "startingRules" places one
// only where there is none yet, so a run played again keeps what the user
// decided since. Exactly one
// "start"; exactly one "stop", the last event, with the stop reason number.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/code_identity/code_identity.hpp"
#include "platform/code_identity/simulated_code_identity.hpp"
#include "platform/content_filter/filter_flow.hpp"
#include "platform/content_filter/stop_reason.hpp"
#include "platform/dispatch/dispatcher.hpp"

namespace brackenfold::platform::content_filter {

enum class ScenarioNotification : std::uint8_t { rulesChanged, historyClear, diagnosticsPurge };

namespace scenario_step {

struct Start {};
// The flow's identifier is given when it is offered.
struct OfferFlow {
    std::string name;
    FilterFlow flow;
};
struct Statistics {
    std::string flow;
    std::int64_t bytesIn = 0;
    std::int64_t bytesOut = 0;
};
struct Close {
    std::string flow;
    std::int64_t bytesIn = 0;
    std::int64_t bytesOut = 0;
};
// A new rules document, placed as the app would place it.
struct ReplaceRules {
    std::string document;
};
// A rules document for a shared directory that has none yet.
struct StartingRules {
    std::string document;
};
struct Post {
    ScenarioNotification notification;
};
struct Stop {
    StopReason reason = StopReason::none;
};

}  // namespace scenario_step

using ScenarioStep = std::variant<scenario_step::Start, scenario_step::OfferFlow, scenario_step::Statistics,
                                  scenario_step::Close, scenario_step::ReplaceRules, scenario_step::StartingRules,
                                  scenario_step::Post,
                                  scenario_step::Stop>;

struct ScenarioEvent {
    dispatch::Duration at{0};
    ScenarioStep step;
};

struct Scenario {
    std::vector<code_identity::SimulatedCodeIdentity::Process> processes;
    std::optional<std::string> settingsError;
    std::vector<ScenarioEvent> events;
};

// The scenario, or a message naming what is wrong where.
struct ScenarioReading {
    std::optional<Scenario> scenario;
    std::string error;
};

ScenarioReading parseScenario(std::string_view json);

}  // namespace brackenfold::platform::content_filter
