#pragma once

// The whole filter daemon, for the root-only test and the benchmark: its
// provider on the netfilter framework and the Linux code identity, in the
// network namespace of the thread that makes it, with its shared directory
// in a temporary place. Test and benchmark support only: the daemon's own
// entry builds these pieces itself.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "filter/filter_data_provider.hpp"
#include "filter/netfilter_run.hpp"
#include "platform/dispatch/asio_dispatcher.hpp"
#include "platform/linux_code_identity/linux_code_identity.hpp"
#include "platform/log/capturing_sink.hpp"
#include "platform/netfilter_filter/netfilter_framework.hpp"
#include "platform/notify/simulated_center.hpp"
#include "platform/paths/temporary_location.hpp"
#include "shared/diagnostic_log.hpp"
#include "shared/shared_store.hpp"

namespace brackenfold::platform::netfilter_filter::lab {

// True once `condition` holds, looking every 20 ms for at most `timeout`.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class FilterDaemon {
public:
    static constexpr std::uint16_t queueNumber = 4207;

    // A sanitizer build judges a few hundred flows a second, so a flooding
    // user gets fewer than in production, where the daemon is many times
    // faster.
    static NetfilterOptions options() {
        return {.queueNumber = queueNumber, .rateLimit = {.newFlowsPerSecond = 200, .burst = 400}};
    }

    // The framework as the daemon makes it, its log captured.
    explicit FilterDaemon(const std::string& rules, NetfilterOptions chosen = options())
        : framework(filter::makeDaemonFramework(unifiedLog, std::move(chosen))) {
        store.ensureSharedDirWritable();
        (void)store.writeRules(rules);
        framework->install([this](content_filter::FilterFramework& host) {
            return filter::FilterDataProvider::create({
                .dispatcher = dispatcher,
                .clock = nerit::flow::system_clock(),
                .framework = host,
                .codeIdentity = codeIdentity,
                .sharedStore = store,
                .center = center,
                .diag = diag,
                .logSink = unifiedLog,
                .version = "0.1.0 (1)",
            });
        });
    }

    // The provider's start error, if any; "no answer" when none came.
    std::optional<std::string> start() {
        std::promise<std::optional<content_filter::FilterError>> started;
        framework->start([&](std::optional<content_filter::FilterError> error) { started.set_value(error); });
        auto outcome = started.get_future();
        if (outcome.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return "no answer";
        const auto error = outcome.get();
        if (error) return error->localizedDescription;
        return std::nullopt;
    }
    bool stop() {
        std::promise<void> stopped;
        framework->stop(content_filter::StopReason::userInitiated, [&] { stopped.set_value(); });
        return stopped.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    }

    // The last flow of flows.json that `matches`, once the daemon published one.
    std::optional<shared::SharedFlow> publishedFlow(const std::function<bool(const shared::SharedFlow&)>& matches) {
        std::optional<shared::SharedFlow> found;
        (void)eventually(
            [&] {
                for (const auto& flow : store.readFlows().value_or(std::vector<shared::SharedFlow>{})) {
                    if (matches(flow)) found = flow;
                }
                return found.has_value();
            },
            std::chrono::seconds(8));
        return found;
    }

    paths::TemporaryLocation temporary;
    std::shared_ptr<dispatch::AsioDispatcher> dispatcher = std::make_shared<dispatch::AsioDispatcher>(4);
    notify::SimulatedCenter center;
    shared::SharedStore store{temporary.location(), center};
    std::shared_ptr<shared::DiagnosticLog> diag = shared::DiagnosticLog::create(
        shared::DiagnosticSubsystem::extensionFilter,
        {.location = temporary.location(), .dispatcher = dispatcher, .clock = nerit::flow::system_clock()});
    std::shared_ptr<log::CapturingSink> unifiedLog = std::make_shared<log::CapturingSink>();
    linux_code_identity::LinuxCodeIdentity codeIdentity;
    std::shared_ptr<NetfilterFramework> framework;
};

}  // namespace brackenfold::platform::netfilter_filter::lab
