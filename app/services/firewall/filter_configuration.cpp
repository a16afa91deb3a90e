// The filter configuration and the update-safe swap of FirewallController:
// enabling filtering, the probe of the running service's version, and the
// swap that turns filtering off, activates the newer service the app
// carries, and turns filtering on again.

#include <algorithm>
#include <compare>

#include "app/services/firewall/build_version.hpp"
#include "app/services/firewall/filter_service_text.hpp"
#include "app/services/firewall/firewall_controller.hpp"

namespace brackenfold::app {
namespace {

using shared::DiagnosticEvent;
using shared::DiagnosticLevel;

constexpr std::string_view productName = "Brackenfold";

}  // namespace

void FirewallController::enableFiltering() {
    setStatus({Status::Case::enabling, {}});
    // The completion works on the manager's thread, touching only the
    // manager and the log; its one status change goes to the main thread.
    // It holds the controller: a window closed in the middle of a swap must
    // not leave the machine unfiltered.
    services_.filter->loadFromPreferences([self = shared_from_this(),
                                           main = main_](std::optional<platform::Error> error) mutable {
        const auto& filter = self->services_.filter;
        if (error) {
            self->record(DiagnosticLevel::error, DiagnosticEvent::filter,
                         "could not load filter preferences while enabling", {{"error", error->localizedDescription}});
            // This ends a swap too: a flag left set would report the next,
            // unrelated enable with the swap's messages.
            main->async([self = std::move(self), message = error->localizedDescription] {
                self->endSwap();
                self->setStatus(Status::failed(message));
            });
            return;
        }
        if (!filter->providerConfiguration()) {
            self->record(DiagnosticLevel::info, DiagnosticEvent::filter, "creating filter provider configuration",
                         {{"filter_sockets", "yes"}, {"filter_packets", "no"}});
            filter->setProviderConfiguration(
                platform::netconfig::FilterProviderConfiguration{.filterSockets = true, .filterPackets = false});
            filter->setLocalizedDescription(std::string(productName));
        }
        filter->setEnabled(true);
        // Holds the controller until the save is answered: the end of a
        // swap must be recorded even if the window has closed.
        filter->saveToPreferences([self = std::move(self), main](std::optional<platform::Error> saveError) mutable {
            main->async(
                [self = std::move(self), saveError = std::move(saveError)] { self->filteringSaved(saveError); });
        });
    });
}

void FirewallController::filteringSaved(const std::optional<platform::Error>& error) {
    const bool endOfSwap = endSwap();
    if (error) {
        record(DiagnosticLevel::error, DiagnosticEvent::filter,
               endOfSwap ? "update-safe swap failed to re-enable filtering — traffic is UNFILTERED" : "enable failed",
               {{"error", error->localizedDescription}});
        const bool serviceDidNotStart = error->domain == platform::netconfig::errorDomain &&
                                        error->code == static_cast<int>(platform::netconfig::ErrorCode::serviceFailed);
        if (!serviceDidNotStart) {
            setStatus(Status::failed(error->localizedDescription));
            return;
        }
        // The service manager's account of the service names the cause.
        checkFilterService([message = error->localizedDescription](
                               FirewallController& self, const platform::netconfig::ServiceState& state) {
            if (self.status_.kind == Status::Case::enabling) {
                self.setStatus(Status::failed(describeFilterStartFailure(state).value_or(message)));
            }
        });
        return;
    }
    record(DiagnosticLevel::info, DiagnosticEvent::filter,
           endOfSwap ? "update-safe swap complete — filtering re-enabled" : "filtering enabled",
           {{"bundled_extension_version", bundledVersionText()}});
    // Saved enabled is not yet running: the status follows the service.
    checkFilterService([](FirewallController& self, const platform::netconfig::ServiceState& state) {
        // A disable or another enable since then decides instead.
        if (self.status_.kind == Status::Case::enabling) self.showFilterService(state);
    });
}

void FirewallController::checkForExtensionUpdate() {
    if (!consentGranted_) {
        record(DiagnosticLevel::info, DiagnosticEvent::activation,
               "skipped the filter service update check — terms not yet accepted");
        return;
    }
    auto request = platform::sysext::Request::properties(services_.extensionIdentifier);
    // A newer probe replaces an older one: only its answers count as the probe's.
    propertiesRequest_ = request.id;
    submit(std::move(request));
}

void FirewallController::handleFoundProperties(const std::vector<platform::sysext::ExtensionProperties>& properties) {
    const auto bundled = services_.bundledExtensionVersion();
    const auto running =
        std::find_if(properties.begin(), properties.end(), [](const auto& copy) { return copy.isEnabled; });
    if (!bundled || running == properties.end()) {
        record(DiagnosticLevel::warn, DiagnosticEvent::swap, "filter service version check inconclusive",
               {{"bundled", bundledVersionText()},
                {"running", "none-enabled"},
                {"properties_returned", std::to_string(properties.size())},
                {"consequence", "cannot tell whether the running filter service matches this app"}});
        return;
    }
    const auto order = compareBuildVersions(*bundled, running->bundleVersion);
    if (order == std::strong_ordering::greater) {
        // A second answer during a swap would turn filtering off under the
        // running swap and activate twice; the swap under way already brings
        // the newer copy.
        if (swapInProgress_) return;
        record(DiagnosticLevel::info, DiagnosticEvent::swap, "update-safe swap starting",
               {{"bundled", *bundled},
                {"running", running->bundleVersion},
                {"reason", "installed filter service is newer"},
                {"note", "filtering is disabled for the duration of the swap"}});
        services_.unifiedLog.info("filter update: running " + running->bundleVersion + " → bundled " + *bundled +
                                  "; doing update-safe swap");
        performUpdateSwap();
        return;
    }
    const bool same = order == std::strong_ordering::equal;
    record(DiagnosticLevel::info, DiagnosticEvent::swap, "filter service version compared — no swap",
           {{"bundled", *bundled},
            {"running", running->bundleVersion},
            {"decision", same ? "versions-match" : "running-is-newer"},
            {"consequence", same ? "app and filter service agree"
                                 : "the running filter service is newer than this app — it enforces its own policy"}});
}

void FirewallController::performUpdateSwap() {
    setStatus({Status::Case::updating, {}});
    swapInProgress_ = true;
    swapHold_ = shared_from_this();
    services_.filter->setEnabled(false);
    services_.filter->saveToPreferences([weak = weak_from_this(), main = main_](std::optional<platform::Error> error) {
        main->async([weak, error = std::move(error)] {
            if (const auto self = weak.lock()) self->filteringDisabledForSwap(error);
        });
    });
}

bool FirewallController::endSwap() {
    const bool wasRunning = swapInProgress_;
    swapInProgress_ = false;
    // Let go last: this may be the final owner, and the controller is then
    // deleted later on the main queue, not under this call.
    swapHold_.reset();
    return wasRunning;
}

void FirewallController::filteringDisabledForSwap(const std::optional<platform::Error>& error) {
    if (error) {
        endSwap();
        record(DiagnosticLevel::error, DiagnosticEvent::swap, "update-safe swap failed to disable filtering",
               {{"error", error->localizedDescription}, {"state", "filtering left as-is, filter service not replaced"}});
        setStatus(Status::failed(error->localizedDescription));
        return;
    }
    record(DiagnosticLevel::info, DiagnosticEvent::swap,
           "filtering disabled for swap — requesting filter service activation");
    submit(platform::sysext::Request::activation(services_.extensionIdentifier));
}

}  // namespace brackenfold::app
