/*
 * Keeps the in-memory filter settings in step with the configuration file and the filter's systemd
 * unit, through jobs posted to one worker. A load reads the file directly and replaces the
 * settings; a save hands a copy of them to the admin client, along with any activation still
 * waiting; the state query asks about the unit. Completions run on the worker, and an empty one is
 * skipped.
 */
#include "platform/netconfig/systemd_filter_manager.hpp"

#include "platform/netconfig/admin_outcome_error.hpp"
#include "platform/privileged/configuration_document.hpp"
#include "platform/privileged/unit_query.hpp"

namespace brackenfold::platform::netconfig {

std::shared_ptr<SystemdFilterManager> SystemdFilterManager::create(
    privileged::Installation installation, std::shared_ptr<privileged::SerialWorker> worker,
    std::shared_ptr<privileged::PendingInstalls> pendingInstalls) {
    // The constructor is private, so `std::make_shared` could not call it.
    return std::shared_ptr<SystemdFilterManager>(
        new SystemdFilterManager(std::move(installation), std::move(worker), std::move(pendingInstalls)));
}

// `installation_` is declared before `admin_`, so it is copied from the parameter before the
// parameter is moved from.
SystemdFilterManager::SystemdFilterManager(privileged::Installation installation,
                                           std::shared_ptr<privileged::SerialWorker> worker,
                                           std::shared_ptr<privileged::PendingInstalls> pendingInstalls)
    : installation_(installation),
      admin_(std::move(installation)),
      worker_(std::move(worker)),
      pendingInstalls_(std::move(pendingInstalls)) {}

void SystemdFilterManager::loadFromPreferences(Completion completion) {
    worker_->post([self = shared_from_this(), completion = std::move(completion)] {
        const auto document = privileged::readConfigurationDocument(self->installation_.configurationFile());
        std::optional<Error> error;
        if (document) {
            // A document without a filter section resets the fields to the defaults, while an
            // unreadable one leaves them as they were.
            self->replaceSettings(document->filter.value_or(FilterSettings{}));
        } else {
            error = unreadableConfigurationError();
        }
        if (completion) completion(std::move(error));
    });
}

void SystemdFilterManager::saveToPreferences(Completion completion) {
    // `settings()` is evaluated at the call, so setters used while the job waits do not change
    // what is saved.
    worker_->post([self = shared_from_this(), settings = settings(), completion = std::move(completion)] {
        const bool install = self->pendingInstalls_->take(privileged::Daemon::filter);
        const auto outcome = self->admin_.run(privileged::SaveFilter{settings, install});
        if (completion) completion(errorOf(outcome));
    });
}

void SystemdFilterManager::loadServiceState(ServiceStateCompletion completion) {
    worker_->post([completion = std::move(completion)] {
        const auto state = privileged::unitServiceState(privileged::Daemon::filter);
        if (completion) completion(state);
    });
}

}  // namespace brackenfold::platform::netconfig
