/*
 * Gives controller tests a fake system made of a manual clock, a dispatcher on that clock,
 * simulated extension requests, in-memory defaults and a sink that keeps unified log lines. A test
 * hands these parts to the controller, triggers an answer, calls pump() to run the queued work,
 * and then reads the status or the lines. PrintTo stands in brackenfold::app, not in the testing
 * namespace, because GoogleTest finds it by argument-dependent lookup.
 */
#pragma once

// The simulated system a controller test drives: system answers come when
// the test gives them, and the main queue runs when the test pumps it.

#include <chrono>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "app/services/diagnostics/log_capture.hpp"
#include "app/services/firewall/firewall_controller.hpp"
#include "core/flow/clock.hpp"
#include "platform/defaults/memory_defaults.hpp"
#include "platform/dispatch/manual_dispatcher.hpp"
#include "platform/log/capturing_sink.hpp"
#include "platform/log/unified_log.hpp"
#include "platform/netconfig/simulated_filter_manager.hpp"
#include "platform/sysext/simulated_system_extension_manager.hpp"

namespace brackenfold::app {

// How a failed expectation shows a status.
inline void PrintTo(const FirewallController::Status& status, std::ostream* out) {
    *out << "case " << static_cast<int>(status.kind);
    if (!status.message.empty()) *out << " \"" << status.message << '"';
}

}  // namespace brackenfold::app

namespace brackenfold::app::testing {

inline constexpr std::string_view appIdentifier = "org.example.Test";

class SimulatedSystem {
public:
    void pump() { dispatcher->runUntilIdle(); }

    // The unified log's lines, as "<level> <message>".
    std::vector<std::string> unifiedLines() const {
        std::vector<std::string> lines;
        for (const auto& record : sink->records()) lines.push_back(levelName(record.level) + " " + record.message);
        return lines;
    }

    // Loggers of all categories write to the one sink, so unifiedLines() shows their lines
    // together, without the category.
    platform::log::Logger logger(std::string category) const {
        return {sink, std::string(appIdentifier), std::move(category)};
    }

    // Must stay declared before the dispatcher: members are initialized in declaration order, and
    // the dispatcher is built from this clock.
    std::shared_ptr<nerit::flow::ManualClock> clock =
        std::make_shared<nerit::flow::ManualClock>(nerit::flow::Instant(std::chrono::milliseconds(1'000'000)));
    std::shared_ptr<platform::dispatch::ManualDispatcher> dispatcher =
        std::make_shared<platform::dispatch::ManualDispatcher>(clock);
    std::shared_ptr<platform::sysext::SimulatedSystemExtensionManager> extensions =
        std::make_shared<platform::sysext::SimulatedSystemExtensionManager>();
    // Held by value, unlike its neighbours, so a pointer to it is good only as long as this object
    // lives.
    platform::defaults::MemoryDefaults defaults;
    std::shared_ptr<platform::log::CapturingSink> sink = std::make_shared<platform::log::CapturingSink>();

private:
    static std::string levelName(platform::log::Level level) {
        switch (level) {
            case platform::log::Level::debug:
                return "debug";
            case platform::log::Level::info:
                return "info";
            case platform::log::Level::notice:
                return "notice";
            case platform::log::Level::error:
                return "error";
            case platform::log::Level::fault:
                return "fault";
        }
        // Reached only by a value outside the cases above; leaving out a default label lets the
        // compiler warn when a level is added.
        return "?";
    }
};

}  // namespace brackenfold::app::testing
