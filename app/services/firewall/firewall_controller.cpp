/*
 * Runs the filter service on behalf of the user interface: it reads the saved state at launch,
 * carries out enable and disable, and publishes the result as a status. Enabling takes two stages,
 * as submit() first asks the system to activate the service and requestFinished() then goes on to
 * enableFiltering(). Answers may arrive on system threads, so each is moved to the main queue
 * before it touches the status, the pending probe id or the swap flag. Because time passes in
 * between, late answers check whether the status is still theirs to change.
 */
#include "app/services/firewall/firewall_controller.hpp"

#include <chrono>

#include "app/services/firewall/extension_error_text.hpp"
#include "app/services/firewall/filter_service_text.hpp"

namespace brackenfold::app {
namespace {

using shared::DiagnosticEvent;
using shared::DiagnosticLevel;

std::string yesNo(bool value) { return value ? "yes" : "no"; }

// Linux has no separate approval screen: approving is the administrator
// authentication the system asks for while it activates the service.
constexpr std::string_view approvalPlace = "the administrator authentication dialog";

// A starting filter service is asked again this often until it has started
// or failed; systemd's start timeout bounds how long that takes.
constexpr std::chrono::seconds startingServiceRecheck{1};

}  // namespace

std::shared_ptr<FirewallController> FirewallController::create(Services services) {
    // Plain new, since make_shared takes no deleter. The deleter keeps its own copy of the main
    // queue because main_ dies with the object. Controllers have to come from here: the callbacks
    // rely on weak_from_this() and shared_from_this(), which need an owning shared_ptr.
    auto* controller = new FirewallController(std::move(services));
    // The last owner may be an answer arriving on a system thread; the
    // object itself is always destroyed on the main thread.
    return std::shared_ptr<FirewallController>(
        controller, [main = controller->main_](FirewallController* gone) { main->async([gone] { delete gone; }); });
}

// Reads the dispatcher from services_, as the parameter has been moved from by then. This needs
// services_ to be declared before main_.
FirewallController::FirewallController(Services services)
    : services_(std::move(services)), main_(services_.dispatcher->mainQueue()) {}

FirewallController::~FirewallController() = default;

QString FirewallController::statusName() const {
    switch (status_.kind) {
        case Status::Case::idle:
            return QStringLiteral("idle");
        case Status::Case::activating:
            return QStringLiteral("activating");
        case Status::Case::needsApproval:
            return QStringLiteral("needsApproval");
        case Status::Case::needsReboot:
            return QStringLiteral("needsReboot");
        case Status::Case::enabling:
            return QStringLiteral("enabling");
        case Status::Case::updating:
            return QStringLiteral("updating");
        case Status::Case::enabled:
            return QStringLiteral("enabled");
        case Status::Case::failed:
            return QStringLiteral("failed");
        case Status::Case::demonstration:
            return QStringLiteral("demonstration");
    }
    // Reached only by a kind without a case above. With no default label, the compiler can point
    // out a new status that still lacks a name.
    return {};
}

// Leaves the install kind to the default argument, so the repair advice fits the copy that is
// running.
std::string FirewallController::describe(const platform::Error& error) { return describeExtensionError(error); }

// Both fields are set before the signal, so a slot that reads them sees a matching pair. The flag
// is rewritten on each call: once a status comes from somewhere other than a service check, later
// checks no longer treat it as their own.
void FirewallController::setStatus(Status status, bool fromServiceCheck) {
    status_ = std::move(status);
    statusFromServiceCheck_ = fromServiceCheck;
    emit statusChanged();
}

void FirewallController::setStateResolved() {
    stateResolved_ = true;
    emit stateResolvedChanged();
}

void FirewallController::record(DiagnosticLevel level, DiagnosticEvent event, std::string message,
                                DiagnosticFields fields) const {
    AppDiagnostics::log(*services_.log, level, event, std::move(message), std::move(fields));
}

std::string FirewallController::bundledVersionText() const {
    return services_.bundledExtensionVersion().value_or("unknown");
}

void FirewallController::refreshState() {
    // Comes first because it restores the log level and starts the log's writer, which the records
    // below depend on.
    recordLaunchOnce();
    // Consent may come after the first refresh, so this is tested on each call, while the flag
    // keeps the statistics from starting twice.
    if (consentGranted_ && !usageStatsStarted_) {
        usageStatsStarted_ = true;
        services_.startUsageStatistics();
    }
    // Returns before the filter is read at all, so no service check or version probe follows
    // beside a demonstration.
    if (services_.besideDemonstration) {
        setStatus({Status::Case::demonstration, {}});
        setStateResolved();
        return;
    }
    // Holds the controller weakly: if it is gone before the answer, there is no launch status left
    // to show. Enabling does the opposite and keeps it alive until the save is answered.
    services_.filter->loadFromPreferences(
        [weak = weak_from_this(), main = main_](std::optional<platform::Error> error) {
            main->async([weak, error = std::move(error)] {
                if (const auto self = weak.lock()) self->launchConfigurationRead(error);
            });
        });
}

void FirewallController::launchConfigurationRead(const std::optional<platform::Error>& error) {
    // A failed read does not end the launch; the steps below go on with what the filter manager
    // reports, so the state still gets resolved.
    if (error) {
        record(DiagnosticLevel::warn, DiagnosticEvent::filter, "could not read filter configuration on launch",
               {{"error", error->localizedDescription}});
    }
    const bool enabled = services_.filter->isEnabled();
    record(DiagnosticLevel::info, DiagnosticEvent::filter, "filter state on launch",
           {{"enabled", yesNo(enabled)},
            {"provider_configured", yesNo(services_.filter->providerConfiguration().has_value())}});
    // Filtering that is off needs no service check and no version probe, and the status stays as
    // it was.
    if (!enabled) {
        setStateResolved();
        return;
    }
    // A saved configuration says only what should run: the status waits for
    // the service's own state.
    checkFilterService([](FirewallController& self, const platform::netconfig::ServiceState& state) {
        self.launchServiceStateRead(state);
    });
}

void FirewallController::launchServiceStateRead(const platform::netconfig::ServiceState& state) {
    // A status an earlier check set is corrected; any other stays.
    if (status_.kind == Status::Case::idle || statusFromServiceCheck_) showFilterService(state);
    // The launch path gets here only with filtering saved as enabled, so a service that is
    // switched off is not probed for an update.
    checkForExtensionUpdate();
    // Does not wait for the probe: its answer comes in a later main queue task and may still start
    // a swap.
    setStateResolved();
}

// Asks for the service's state and hands it to `then` on the main thread. The callback receives
// the controller as an argument and should not capture it, since a pending check must not keep it
// alive; if it is gone, the callback is skipped. The status may have changed by then, so callbacks
// that set one test it first.
void FirewallController::checkFilterService(
    std::function<void(FirewallController&, const platform::netconfig::ServiceState&)> then) {
    services_.filter->loadServiceState(
        [weak = weak_from_this(), main = main_, then = std::move(then)](platform::netconfig::ServiceState state) {
            main->async([weak, then, state] {
                if (const auto self = weak.lock()) then(*self, state);
            });
        });
}

void FirewallController::showFilterService(const platform::netconfig::ServiceState& state) {
    // Shown as enabling and marked as coming from a check, which is what recheckStartingService()
    // looks for. Each answer of "starting" books one more look a second later, and the chain ends
    // with the first other answer.
    if (state.activity == platform::netconfig::ServiceState::Activity::starting) {
        setStatus({Status::Case::enabling, {}}, true);
        main_->after(startingServiceRecheck,
                     platform::dispatch::weakly(shared_from_this(),
                                                [](FirewallController& self) { self.recheckStartingService(); }));
        return;
    }
    const auto problem = describeFilterServiceProblem(state);
    if (!problem) {
        setStatus({Status::Case::enabled, {}}, true);
        return;
    }
    // Must be tested before setStatus() replaces the old status. Two checks in a row that find the
    // service stopped leave one error record, while a changed cause is recorded again.
    if (!(statusFromServiceCheck_ && status_ == Status::failed(*problem))) {
        record(DiagnosticLevel::error, DiagnosticEvent::filter, "filtering is on but its service does not run",
               {{"cause", *problem}});
    }
    setStatus(Status::failed(*problem), true);
}

void FirewallController::recheckStartingService() {
    // Anything else that happened since decides the status now.
    if (!statusFromServiceCheck_ || status_.kind != Status::Case::enabling) return;
    checkFilterService([](FirewallController& self, const platform::netconfig::ServiceState& state) {
        // The same test as above, repeated because the answer comes later: a disable completed in
        // between has set idle, and this answer would otherwise turn it back into enabled or
        // failed.
        if (self.statusFromServiceCheck_ && self.status_.kind == Status::Case::enabling) self.showFilterService(state);
    });
}

void FirewallController::recordLaunchOnce() {
    // Also keeps the quit handler below from being registered twice, which would write two quit
    // records.
    if (launchRecorded_) return;
    launchRecorded_ = true;
    // Applied before the first record so that the launch lines already follow the saved level;
    // with none saved, the log keeps the level it has.
    if (const auto level = shared::DiagnosticLog::persistedMinimumLevel(*services_.defaults)) {
        services_.log->setMinimumLevel(*level);
    }
    // Nothing else starts the app log's writer; earlier lines wait in its buffer.
    services_.log->start();

    const auto bundled = services_.bundledExtensionVersion();
    record(DiagnosticLevel::info, DiagnosticEvent::launch, "app launched",
           {{"app_version", services_.appVersion()},
            {"bundled_extension_version", bundled.value_or("unknown")},
            {"extension_id", services_.extensionIdentifier},
            {"linux", services_.systemVersion()}});
    // The missing service is reported only without a demonstration, because beside one the
    // system's filter is not used.
    if (services_.besideDemonstration) {
        record(DiagnosticLevel::info, DiagnosticEvent::launch,
               "beside a demonstration — its filter plays made-up connections; the system’s filter is left alone");
    } else if (!bundled) {
        record(DiagnosticLevel::error, DiagnosticEvent::degraded, "no filter service found among the app’s installed files",
               {{"expected_id", services_.extensionIdentifier}});
    }
    if (!services_.countryDatabaseAvailable()) {
        record(DiagnosticLevel::warn, DiagnosticEvent::degraded,
               "GeoIP database missing — country flags and the map are blank", {{"resource", "geoip/*.mmdb"}});
    }
    // Refers to no controller: the record is the app's, whichever window wrote the launch.
    services_.whenQuitting([log = services_.log, appVersion = services_.appVersion] {
        // Calls AppDiagnostics directly, as record() would need a controller. The version is
        // captured as a function and asked for only at quit.
        AppDiagnostics::log(*log, DiagnosticLevel::info, DiagnosticEvent::quit, "app quitting",
                            {{"app_version", appVersion()}});
        // The log writes only every 2 s; without this the record dies with the process.
        log->flushNow(std::chrono::milliseconds(500));
    });
}

// Only starts the activation. Filtering itself is switched on when the request finishes, and a
// refusal here leaves the status as it was.
void FirewallController::enable() {
    if (refusedBesideDemonstration("enable")) return;
    if (!consentGranted_) {
        record(DiagnosticLevel::warn, DiagnosticEvent::activation,
               "refused to request the filter service — terms not yet accepted");
        return;
    }
    record(DiagnosticLevel::info, DiagnosticEvent::activation, "enable requested by user",
           {{"bundled_extension_version", bundledVersionText()}});
    // Set before the request goes out, so that the statuses brought by its answers follow this one
    // and are not overwritten by it.
    setStatus({Status::Case::activating, {}});
    submit(platform::sysext::Request::activation(services_.extensionIdentifier));
}

// True means refused and already recorded, so the caller only has to return.
bool FirewallController::refusedBesideDemonstration(std::string_view request) const {
    if (!services_.besideDemonstration) return false;
    record(DiagnosticLevel::warn, DiagnosticEvent::filter,
           "refused to change the system’s filter — a demonstration runs beside the app",
           {{"request", std::string(request)}});
    return true;
}

// Asks for no consent, unlike enable(): filtering can be switched off whether or not the terms
// were accepted.
void FirewallController::disable() {
    if (refusedBesideDemonstration("disable")) return;
    record(DiagnosticLevel::info, DiagnosticEvent::filter, "disable requested by user");
    services_.filter->setEnabled(false);
    // The records are written even when the window has gone meanwhile.
    services_.filter->saveToPreferences(
        [weak = weak_from_this(), main = main_, log = services_.log](std::optional<platform::Error> error) {
            main->async([weak, log, error = std::move(error)] {
                // May be null, so the log is captured on its own and only the status changes
                // depend on the controller.
                const auto self = weak.lock();
                if (error) {
                    AppDiagnostics::log(*log, DiagnosticLevel::error, DiagnosticEvent::filter,
                                        "disable failed — traffic is still being filtered",
                                        {{"error", error->localizedDescription}});
                    if (self) self->setStatus(Status::failed(error->localizedDescription));
                    return;
                }
                AppDiagnostics::log(*log, DiagnosticLevel::info, DiagnosticEvent::filter,
                                    "filtering disabled — traffic is no longer inspected", {});
                // Idle is shown only after the save has succeeded; until then the old status
                // stands, because traffic may still be filtered.
                if (self) self->setStatus({Status::Case::idle, {}});
            });
        });
}

void FirewallController::submit(platform::sysext::Request request) {
    services_.extensions->submit(std::move(request), delegate());
}

// The manager holds the delegate only weakly to the controller, as a system
// holds its delegates; each answer then moves to the main thread in a task
// that keeps the controller alive until it has run.
platform::sysext::RequestDelegate FirewallController::delegate() {
    using namespace platform::sysext;
    const std::weak_ptr<FirewallController> weak = weak_from_this();
    const auto onMain = [weak, main = main_](auto work) {
        // The lock is taken on the thread that brings the answer. A controller already gone drops
        // the answer; otherwise the task owns it, so `work` can use the reference until it
        // returns.
        if (auto self = weak.lock()) main->async([self = std::move(self), work = std::move(work)] { work(*self); });
    };
    RequestDelegate delegate;
    // Also when the installed copy is newer: the app's copy is the one that matches it.
    delegate.actionForReplacing = [](const Request&, const ExtensionProperties&, const ExtensionProperties&) {
        // Answered on the spot and not through onMain, because the manager needs the return value;
        // it therefore must not touch the controller.
        return ReplacementAction::replace;
    };
    delegate.needsUserApproval = [onMain](const Request&) {
        onMain([](FirewallController& self) { self.needsUserApproval(); });
    };
    delegate.foundProperties = [onMain](const Request&, const std::vector<ExtensionProperties>& properties) {
        // Captured by copy, since the reference is only certain to be valid during this call and
        // the task runs later.
        onMain([properties](FirewallController& self) { self.handleFoundProperties(properties); });
    };
    delegate.didFinish = [onMain](const Request& request, RequestResult result) {
        onMain([id = request.id, result](FirewallController& self) { self.requestFinished(id, result); });
    };
    delegate.didFail = [onMain](const Request& request, const platform::Error& error) {
        // The sentence is made before the hop, and the task carries just the four values that
        // requestFailed() needs.
        onMain([id = request.id, sentence = describe(error), code = error.code,
                domain = error.domain](FirewallController& self) { self.requestFailed(id, sentence, code, domain); });
    };
    return delegate;
}

void FirewallController::needsUserApproval() {
    record(DiagnosticLevel::info, DiagnosticEvent::activation, "filter service is waiting for an administrator’s approval",
           {{"where", std::string(approvalPlace)}});
    // Only the status changes. During a swap the swap flag stays set, so a later finish or failure
    // is still reported as the swap's.
    setStatus({Status::Case::needsApproval, {}});
}

void FirewallController::requestFinished(platform::sysext::RequestId id, platform::sysext::RequestResult result) {
    // The probe's findings came separately, through handleFoundProperties(). Without this test its
    // end would be taken for a finished activation and would switch filtering on.
    if (propertiesRequest_ == id) {
        propertiesRequest_.reset();
        return;
    }
    const int code = static_cast<int>(result);
    services_.unifiedLog.info("filter service request finished: " + std::to_string(code));
    if (result == platform::sysext::RequestResult::willCompleteAfterReboot) {
        // Nothing enables the filter configuration once the restart has
        // finished the activation, so say what the user must do.
        record(
            DiagnosticLevel::warn, DiagnosticEvent::activation, "filter service activation deferred until reboot",
            {{"swap", yesNo(swapInProgress_)},
             {"state", swapInProgress_ ? "filtering is OFF and stays off after the restart until it is enabled again"
                                       : "filtering stays off until it is enabled again after the computer restarts"}});
        // Has to follow the record above, which reads swapInProgress_ for its wording; this call
        // clears it.
        endSwap();
        setStatus({Status::Case::needsReboot, {}});
        return;
    }
    record(DiagnosticLevel::info, DiagnosticEvent::activation, "filter service activation finished",
           {{"result", std::to_string(code)}, {"swap", yesNo(swapInProgress_)}});
    // The swap flag is left set on purpose: the swap ends only when filtering is saved as enabled
    // or that attempt fails, and the messages there depend on it.
    enableFiltering();
}

void FirewallController::requestFailed(platform::sysext::RequestId id, const std::string& sentence, int code,
                                       const std::string& domain) {
    // A failed probe changes neither the status nor the filter: the service goes on as it was,
    // only without a version comparison.
    if (propertiesRequest_ == id) {
        propertiesRequest_.reset();
        record(DiagnosticLevel::warn, DiagnosticEvent::swap,
               "filter service version probe failed — version skew cannot be checked", {{"error", sentence}});
        services_.unifiedLog.error("filter service version probe failed: " + sentence);
        return;
    }
    // Ends the swap and keeps the answer for the record below. The distinction matters because a
    // swap turns filtering off before it asks for activation, so a failure here leaves traffic
    // unfiltered.
    const bool duringSwap = endSwap();
    record(DiagnosticLevel::error, DiagnosticEvent::activation,
           duringSwap ? "update-safe swap failed at activation — filtering is OFF" : "filter service activation failed",
           {{"error", sentence}, {"code", std::to_string(code)}, {"domain", domain}});
    setStatus(Status::failed(sentence));
}

}  // namespace brackenfold::app
