/*
 * Turns the JSON text of a scenario into typed steps, or into one message that names the first
 * fault found. parseScenario parses the text and hands the document to read, which goes through
 * the processes and then the events in file order, passing each entry to a small reader. Those
 * readers throw Invalid with a message ready to show, and parseScenario alone catches it. The set
 * of flow names offered so far travels from event to event, so the events must be read in order.
 */
#include "platform/content_filter/scenario.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "platform/code_identity/audit_token.hpp"

namespace brackenfold::platform::content_filter {
namespace {

using nlohmann::json;

struct Invalid : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Returns a reference into `object`, which must outlive its use. `where` is the place as the user
// would count it, such as "event 3", and opens the message.
const json& member(const json& object, const char* key, const std::string& where) {
    const auto found = object.find(key);
    if (found == object.end()) throw Invalid(where + ": \"" + key + "\" is missing");
    return *found;
}

std::string text(const json& value, const std::string& where) {
    if (!value.is_string()) throw Invalid(where + " must be a text");
    return value.get<std::string>();
}

// Only a missing key means absent. A key that is there with another type, null included, is an
// error, so "team": null is refused.
std::optional<std::string> optionalText(const json& object, const char* key, const std::string& where) {
    const auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    return text(*found, where + " \"" + key + "\"");
}

std::int64_t integer(const json& value, const std::string& where) {
    // Tests how the number was written, not its value: 5 passes, while 5.0 is held as a
    // floating-point number and is refused.
    if (!value.is_number_integer()) throw Invalid(where + " must be a whole number");
    return value.get<std::int64_t>();
}

std::int32_t processId(const json& value, const std::string& where) {
    const std::int64_t pid = integer(value, where);
    // Checked while still 64 bits wide: 2147483648 is refused here, where the cast below would
    // turn it into a negative id. Zero passes.
    if (pid < 0 || pid > std::numeric_limits<std::int32_t>::max()) throw Invalid(where + " is not a process id");
    return static_cast<std::int32_t>(pid);
}

dispatch::Duration seconds(const json& value, const std::string& where) {
    // The type test must come first, because get<double> on a text throws the library's own error,
    // which does not say where in the scenario the fault lies.
    if (!value.is_number() || value.get<double>() < 0 || !std::isfinite(value.get<double>())) {
        throw Invalid(where + " must be a number of seconds, not negative");
    }
    // The cast drops any part finer than one tick of dispatch::Duration, rounding toward zero.
    return std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(value.get<double>()));
}

code_identity::SimulatedCodeIdentity::Process readProcess(const json& entry, const std::string& where) {
    if (!entry.is_object()) throw Invalid(where + " must be an object");
    code_identity::SimulatedCodeIdentity::Process process{.pid = processId(member(entry, "pid", where), where + " pid")};
    // Read before "examinable", so a process that cannot be examined may still take its time to
    // fail.
    if (const auto found = entry.find("examinationSeconds"); found != entry.end()) {
        process.examinationTime = seconds(*found, where + " examinationSeconds");
    }
    const auto examinable = entry.find("examinable");
    if (examinable != entry.end() && !examinable->is_boolean()) throw Invalid(where + " examinable must be true or false");
    // A missing "examinable" counts as true. When it is false the identity stays absent, the keys
    // below are not even checked, and runsOn keeps its default of false, so the table reports the
    // process as gone.
    if (examinable != entry.end() && !examinable->get<bool>()) return process;

    code_identity::CodeIdentity identity{
        .identifier = optionalText(entry, "identifier", where),
        .teamIdentifier = optionalText(entry, "team", where),
    };
    // Without the key platformBinary stays absent, meaning the check could not be run, which is
    // not the same answer as false.
    if (const auto platform = entry.find("platform"); platform != entry.end()) {
        if (!platform->is_boolean()) throw Invalid(where + " platform must be true or false");
        identity.platformBinary = platform->get<bool>();
    }
    process.identity = std::move(identity);
    return process;
}

// Names are matched exactly, so "TCP" in capitals is refused.
std::int32_t protocolNumber(const json& value, const std::string& where) {
    if (value.is_string() && value.get<std::string>() == "tcp") return 6;
    if (value.is_string() && value.get<std::string>() == "udp") return 17;
    if (value.is_number_integer()) return static_cast<std::int32_t>(value.get<std::int64_t>());
    throw Invalid(where + " protocol must be \"tcp\", \"udp\" or a number");
}

TrafficDirection direction(const std::string& name, const std::string& where) {
    if (name == "outbound") return TrafficDirection::outbound;
    if (name == "inbound") return TrafficDirection::inbound;
    if (name == "any") return TrafficDirection::any;
    throw Invalid(where + " direction must be \"outbound\", \"inbound\" or \"any\"");
}

scenario_step::OfferFlow readFlow(const json& entry, const std::string& where) {
    if (!entry.is_object()) throw Invalid(where + " flow must be an object");
    scenario_step::OfferFlow offer{.name = text(member(entry, "name", where), where + " name"), .flow = {}};
    FilterFlow& flow = offer.flow;
    if (const auto kind = optionalText(entry, "kind", where); kind && *kind != "socket") {
        if (*kind != "other") throw Invalid(where + " kind must be \"socket\" or \"other\"");
        flow.kind = FlowKind::other;
    }
    if (const auto pid = entry.find("pid"); pid != entry.end()) {
        // Only the process id is set. The other token fields stay zero, so two flows with the same
        // pid carry equal tokens.
        flow.sourceAppAuditToken = code_identity::makeAuditToken({.pid = processId(*pid, where + " pid")});
    }
    // The port is looked at only when there is an address; alone it is ignored.
    if (const auto address = optionalText(entry, "address", where)) {
        std::string port;
        if (const auto found = entry.find("port"); found != entry.end()) {
            // 993 and "993" give the same port text, any other text goes through unchanged, and a
            // missing port leaves it empty.
            port = found->is_string() ? found->get<std::string>() : std::to_string(integer(*found, where + " port"));
        }
        flow.remoteEndpoint = HostEndpoint{.hostname = *address, .port = port};
    }
    flow.remoteHostname = optionalText(entry, "hostname", where);
    if (const auto protocol = entry.find("protocol"); protocol != entry.end()) {
        flow.socketProtocol = protocolNumber(*protocol, where);
    }
    if (const auto name = optionalText(entry, "direction", where)) flow.direction = direction(*name, where);
    return offer;
}

// Serves both Statistics and Close, which have the same three members. `flows` holds the names
// offered by earlier events, so a report placed ahead of its flow is refused.
template <class Step>
Step readCounts(const json& entry, const std::string& where, const std::set<std::string>& flows) {
    if (!entry.is_object()) throw Invalid(where + " must be an object");
    Step step{.flow = text(member(entry, "flow", where), where + " flow")};
    if (!flows.contains(step.flow)) throw Invalid(where + " names the flow \"" + step.flow + "\" before it is offered");
    step.bytesIn = integer(member(entry, "in", where), where + " in");
    step.bytesOut = integer(member(entry, "out", where), where + " out");
    return step;
}

ScenarioNotification notification(const std::string& name, const std::string& where) {
    if (name == "rulesChanged") return ScenarioNotification::rulesChanged;
    if (name == "historyClear") return ScenarioNotification::historyClear;
    if (name == "diagnosticsPurge") return ScenarioNotification::diagnosticsPurge;
    throw Invalid(where + " post must be \"rulesChanged\", \"historyClear\" or \"diagnosticsPurge\"");
}

ScenarioStep readStep(const json& event, const std::string& where, std::set<std::string>& flows) {
    // The caller has already found "at", so a size of 2 leaves exactly one other key, and the loop
    // returns or throws on reaching it.
    if (event.size() != 2) throw Invalid(where + " must hold \"at\" and exactly one step");
    for (const auto& [key, value] : event.items()) {
        if (key == "at") continue;
        if (key == "start") return scenario_step::Start{};
        if (key == "flow") {
            auto offer = readFlow(value, where);
            // insert reports false for a name already in the set. A close does not take the name
            // out, so it cannot be offered again later in the run.
            if (!flows.insert(offer.name).second) throw Invalid(where + " offers the flow \"" + offer.name + "\" twice");
            return offer;
        }
        if (key == "statistics") return readCounts<scenario_step::Statistics>(value, where + " statistics", flows);
        if (key == "close") return readCounts<scenario_step::Close>(value, where + " close", flows);
        // The rules are not interpreted here. They are written back to text, so spacing and key
        // order may differ from the scenario's.
        if (key == "rules") return scenario_step::ReplaceRules{value.dump()};
        if (key == "startingRules") return scenario_step::StartingRules{value.dump()};
        if (key == "post") return scenario_step::Post{notification(text(value, where + " post"), where)};
        if (key == "stop") return scenario_step::Stop{static_cast<StopReason>(integer(value, where + " stop"))};
        throw Invalid(where + ": unknown step \"" + key + "\"");
    }
    throw Invalid(where + " has no step");
}

Scenario read(const json& document) {
    if (!document.is_object()) throw Invalid("the scenario must be a JSON object");
    Scenario scenario;
    if (const auto processes = document.find("processes"); processes != document.end()) {
        if (!processes->is_array()) throw Invalid("\"processes\" must be a list");
        for (std::size_t i = 0; i < processes->size(); ++i) {
            // Messages count from 1: the entry at index 0 is "process 1".
            scenario.processes.push_back(readProcess((*processes)[i], "process " + std::to_string(i + 1)));
        }
    }
    scenario.settingsError = optionalText(document, "settingsError", "the scenario");

    const json& events = member(document, "events", "the scenario");
    if (!events.is_array()) throw Invalid("\"events\" must be a list");
    std::set<std::string> flows;
    int starts = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const std::string where = "event " + std::to_string(i + 1);
        const json& event = events[i];
        if (!event.is_object()) throw Invalid(where + " must be an object");
        // Initializers in braces are evaluated left to right, so "at" is checked before readStep,
        // which relies on it being there.
        ScenarioEvent read{.at = seconds(member(event, "at", where), where + " at"), .step = readStep(event, where, flows)};
        // Equal times are allowed, and such events keep their order in the file: starting rules
        // and the start may both stand at 0.
        if (!scenario.events.empty() && read.at < scenario.events.back().at) throw Invalid(where + " goes back in time");
        // Together with the check after the loop this leaves exactly one stop. In start, stop,
        // stop the first stop is at index 1, and 1 + 1 is not 3, so it is refused.
        if (std::holds_alternative<scenario_step::Stop>(read.step) && i + 1 != events.size()) {
            throw Invalid(where + ": only the last event may stop the filter");
        }
        if (std::holds_alternative<scenario_step::Start>(read.step)) ++starts;
        scenario.events.push_back(std::move(read));
    }
    // Only the number of starts is checked, not their place, so other steps may come before the
    // start. An empty list fails here as well.
    if (starts != 1) throw Invalid("the scenario must start the filter exactly once");
    if (scenario.events.empty() || !std::holds_alternative<scenario_step::Stop>(scenario.events.back().step)) {
        throw Invalid("the last event must stop the filter");
    }
    return scenario;
}

}  // namespace

ScenarioReading parseScenario(std::string_view text) {
    // The false turns exceptions off: malformed text yields a discarded value, tested next,
    // instead of a throw outside the try block.
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded()) return {.scenario = std::nullopt, .error = "the scenario is not valid JSON"};
    try {
        return {.scenario = read(document), .error = {}};
    } catch (const Invalid& invalid) {
        return {.scenario = std::nullopt, .error = invalid.what()};
    } catch (const json::exception& error) {
        // Errors the JSON library raises while values are read become a message too, though
        // without the "event 3" style of place. Whatever had been read by then is dropped.
        return {.scenario = std::nullopt, .error = error.what()};
    }
}

}  // namespace brackenfold::platform::content_filter
