/*
 * Plays a scenario against the real provider on a simulated framework and prints what became of
 * the flows it offered. runSimulation builds the dispatcher, identities, framework and driver,
 * then gives its own thread to the dispatcher's main queue. The driver reaches the shared store
 * and the notification centre through scenarioHooks, as the app would. Its finished hook stops the
 * main queue, and only then are the dispositions read and written.
 */
#include "filter/simulation_run.hpp"

#include <ostream>
#include <string_view>

#include "filter/filter_data_provider.hpp"
#include "platform/code_identity/simulated_code_identity.hpp"
#include "platform/content_filter/scenario_driver.hpp"
#include "platform/content_filter/simulated_framework.hpp"
#include "platform/dispatch/asio_dispatcher.hpp"

namespace brackenfold::filter {

namespace content_filter = platform::content_filter;
namespace dispatch = platform::dispatch;

namespace {

std::string_view dispositionText(content_filter::SimulatedFramework::Disposition disposition) {
    using Disposition = content_filter::SimulatedFramework::Disposition;
    switch (disposition) {
        case Disposition::unfiltered: return "passed unfiltered";
        case Disposition::deciding: return "still being decided";
        case Disposition::paused: return "still paused";
        case Disposition::allowed: return "allowed";
        case Disposition::dropped: return "dropped";
        case Disposition::heldBack: return "held back";
        case Disposition::closed: return "allowed, closed";
    }
    // No default label above, so a compiler's switch warning can point at an enumerator added
    // later; a value outside the list ends here.
    return "unknown";
}

// Hands back a reference, so each accessor used here must return a string that outlives the call,
// not a temporary.
const std::string& notificationName(content_filter::ScenarioNotification notification) {
    switch (notification) {
        case content_filter::ScenarioNotification::rulesChanged: return shared::SharedStore::rulesChangedNotification();
        case content_filter::ScenarioNotification::historyClear: return shared::SharedStore::historyClearNotification();
        // Leaves the switch for the return below, which also serves a value outside the list.
        case content_filter::ScenarioNotification::diagnosticsPurge: break;
    }
    return shared::DiagnosticLog::purgeNotificationName();
}

}  // namespace

// The hooks keep `store` and `center` by reference, so both must outlive the driver that holds
// them. Results of writes and posts are dropped: a failed one does not stop the scenario.
content_filter::ScenarioDriver::Hooks scenarioHooks(const shared::SharedStore& store,
                                                    platform::notify::NotificationCenter& center,
                                                    std::function<void()> finished) {
    return {
        .replaceRules = [&store](const std::string& document) { (void)store.writeRules(document); },
        // A demonstration played again keeps the rules the user made meanwhile.
        .placeStartingRules =
            [&store](const std::string& document) {
                if (!store.readRulesJSON()) (void)store.writeRules(document);
            },
        .post = [&center](content_filter::ScenarioNotification notification) {
            (void)center.post(notificationName(notification));
        },
        .finished = std::move(finished),
    };
}

void runSimulation(const content_filter::Scenario& scenario, std::ostream& out) {
    // The system log takes the identity of whoever opens it first.
    const auto logSink = platform::log::systemSink(FilterDataProvider::subsystem());
    // Its main queue runs on this thread below; the rules reload there.
    const auto dispatcher = std::make_shared<dispatch::AsioDispatcher>(4);
    const auto& store = shared::SharedStore::system();
    auto& center = platform::notify::systemCenter();

    // Filled before the driver plays, so a flow's program can already be identified when it is
    // offered.
    platform::code_identity::SimulatedCodeIdentity codeIdentity(dispatcher);
    content_filter::registerProcesses(scenario, codeIdentity);

    const auto framework = content_filter::SimulatedFramework::create(dispatcher);
    // The factory captures this function's locals by reference and must not be called after it
    // returns.
    framework->install([&](content_filter::FilterFramework& host) {
        return FilterDataProvider::create({
            .dispatcher = dispatcher,
            .clock = nerit::flow::system_clock(),
            .framework = host,
            .codeIdentity = codeIdentity,
            .sharedStore = store,
            .center = center,
            .diag = shared::DiagnosticLog::extensionLog().shared_from_this(),
            .logSink = logSink,
            .version = shared::DiagnosticLog::bundleVersion(),
        });
    });

    const auto driver = content_filter::ScenarioDriver::create(
        scenario, framework, dispatcher->makeSerialQueue(FilterDataProvider::subsystem() + ".scenario"),
        scenarioHooks(store, center, [dispatcher] { dispatcher->stopMain(); }));
    // Must precede runMain(), which keeps this thread until the finished hook calls stopMain().
    driver->play();
    dispatcher->runMain();

    for (const auto& event : scenario.events) {
        const auto* offer = std::get_if<content_filter::scenario_step::OfferFlow>(&event.step);
        if (offer == nullptr) continue;
        // Relies on the driver knowing the name of each offered flow; a flow the framework has no
        // record of prints as never offered.
        const auto record = framework->flow(*driver->flowNamed(offer->name));
        out << offer->name << ": " << (record ? dispositionText(record->disposition) : "never offered") << '\n';
    }
}

}  // namespace brackenfold::filter
