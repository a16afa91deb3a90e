/*
 * Turns site blocking on and off through a chain of asynchronous system requests: activate the
 * extension, load the configurations, save one, reload it, start its tunnel. Answers hold the
 * controller weakly while they wait and hop to the main queue before they touch its state.
 * Enabling and disabling each raise `attempt_`, and an answer carrying an older number is dropped
 * or takes down what its chain set up. A failed step ends the chain and puts the switch back to
 * off. A refresh asks the system for the real state and gives way to an enable or disable under
 * way.
 */
#include "app/services/firewall/proxy_controller.hpp"

namespace brackenfold::app {
namespace {

constexpr std::string_view configurationDescription = "Brackenfold site-blocking";
constexpr std::string_view serverAddress = "Brackenfold";

// A tunnel still connecting counts as running, so a refresh at that moment leaves the switch on.
bool isRunning(platform::netconfig::TunnelStatus status) {
    using platform::netconfig::TunnelStatus;
    return status == TunnelStatus::connected || status == TunnelStatus::connecting;
}

}  // namespace

// The first refresh waits until the shared pointer owns the controller: during construction
// `weak_from_this` gives an empty pointer, and the answer would find no controller.
std::shared_ptr<ProxyController> ProxyController::create(Services services) {
    auto* controller = new ProxyController(std::move(services));
    // The last reference may be let go on whatever thread an answer arrives, so the deleter posts
    // the deletion to the main queue. It holds its own copy of the queue pointer, since the member
    // dies with the controller.
    std::shared_ptr<ProxyController> owned(
        controller, [main = controller->main_](ProxyController* gone) { main->async([gone] { delete gone; }); });
    owned->refresh();
    return owned;
}

// `main_` is read from `services_`, not from the moved-from parameter, which relies on `services_`
// being declared before `main_` in the class.
ProxyController::ProxyController(Services services)
    : services_(std::move(services)), main_(services_.dispatcher->mainQueue()) {}

ProxyController::~ProxyController() = default;

void ProxyController::setEnabled(bool enabled) {
    enabled_ = enabled;
    emit enabledChanged();
}

void ProxyController::setNeedsApproval(bool needsApproval) {
    needsApproval_ = needsApproval;
    emit needsApprovalChanged();
}

// `std::nullopt` clears the error, and the property then reads as an empty string.
void ProxyController::setLastError(std::optional<std::string> message) {
    lastError_ = std::move(message);
    emit lastErrorChanged();
}

void ProxyController::store(bool enabled) { services_.defaults->set(defaultsKey, enabled); }

// Starts the chain and returns; the later steps run from the delegate's answers. The switch and
// the stored key go on before the system has agreed to anything, and `fail` takes both back.
void ProxyController::enable() {
    // Before everything else, so the refusal shows even with the switch on.
    if (!consentGranted_) {
        setLastError("Accept the terms first.");
        return;
    }
    if (enabled_) return;
    setLastError(std::nullopt);
    store(true);
    setEnabled(true);
    services_.log.notice("site-blocking enabled — requesting the proxy service");
    // The number is raised and `working_` set before the request goes out, because `current` needs
    // both to accept an answer. From `attempt_` 0 the first enable becomes attempt 1, so a refresh
    // asked under 0 is dropped when its answer comes.
    const std::uint64_t attempt = ++attempt_;
    working_ = true;
    services_.extensions->submit(platform::sysext::Request::activation(services_.extensionIdentifier),
                                 delegate(attempt));
}

// Builds the callbacks for one activation request, bound to `attempt` so that answers to an
// abandoned request change nothing.
platform::sysext::RequestDelegate ProxyController::delegate(std::uint64_t attempt) {
    using namespace platform::sysext;
    // Locks the weak pointer where the answer arrives and moves the strong one into the queued
    // task, so the controller lives until the work has run. If it is already gone, nothing is
    // queued.
    const auto onMain = [weak = weak_from_this(), main = main_](auto work) {
        if (auto self = weak.lock()) main->async([self = std::move(self), work = std::move(work)] { work(*self); });
    };
    RequestDelegate delegate;
    // An installed proxy of any version gives way to the app's copy.
    delegate.actionForReplacing = [](const Request&, const ExtensionProperties&, const ExtensionProperties&) {
        return ReplacementAction::replace;
    };
    // Waiting for approval does not end the attempt; the flag falls again on finish, failure or
    // disable.
    delegate.needsUserApproval = [onMain, attempt](const Request&) {
        onMain([attempt](ProxyController& self) {
            if (self.current(attempt)) self.setNeedsApproval(true);
        });
    };
    // Whatever the result: a proxy activated for after a restart is configured now.
    delegate.didFinish = [onMain, attempt](const Request&, RequestResult) {
        onMain([attempt](ProxyController& self) {
            if (!self.current(attempt)) return;
            self.setNeedsApproval(false);
            self.configureAndStart(attempt);
        });
    };
    // The message is built before the hop, since `error` is a reference that need not outlive this
    // callback.
    delegate.didFail = [onMain, attempt](const Request&, const platform::Error& error) {
        onMain([attempt, message = "activation failed: " + error.localizedDescription](ProxyController& self) {
            self.fail(attempt, message);
        });
    };
    return delegate;
}

void ProxyController::configureAndStart(std::uint64_t attempt) {
    services_.proxies->loadAllFromPreferences(
        [weak = weak_from_this(), main = main_, attempt](std::vector<Configuration> configurations,
                                                         std::optional<platform::Error> error) {
            main->async([weak, attempt, configurations = std::move(configurations), error = std::move(error)] {
                const auto self = weak.lock();
                if (!self || !self->current(attempt)) return;
                if (error) return self->fail(attempt, "load managers: " + error->localizedDescription);
                // The app has one configuration: the first is reused, any others left alone.
                Configuration configuration =
                    configurations.empty() ? self->services_.proxies->makeConfiguration() : configurations.front();
                // A reused configuration gets the same settings as a new one, so whatever an
                // earlier run left in these fields is overwritten.
                configuration->setLocalizedDescription(std::string(configurationDescription));
                configuration->setProtocolConfiguration(platform::netconfig::ProxyProtocolConfiguration{
                    .providerBundleIdentifier = self->services_.extensionIdentifier,
                    .serverAddress = std::string(serverAddress),
                });
                configuration->setEnabled(true);
                configuration->saveToPreferences(
                    [weak, main = self->main_, attempt, configuration](std::optional<platform::Error> saveError) {
                        main->async([weak, attempt, configuration, saveError = std::move(saveError)] {
                            const auto owner = weak.lock();
                            // Only the controller's existence is checked here, not the attempt:
                            // `saved` must also see a stale success, to undo it. A stale failure
                            // goes to `fail`, which ignores it.
                            if (!owner) return;
                            if (saveError) return owner->fail(attempt, "save: " + saveError->localizedDescription);
                            owner->saved(attempt, configuration);
                        });
                    });
            });
        });
}

void ProxyController::saved(std::uint64_t attempt, Configuration configuration) {
    // Turned off while the save was out: the configuration just saved enabled
    // must not stay so.
    if (!current(attempt)) return tearDown(configuration);
    configuration->loadFromPreferences(
        [weak = weak_from_this(), main = main_, attempt, configuration](std::optional<platform::Error> error) {
            main->async([weak, attempt, configuration, error = std::move(error)] {
                const auto self = weak.lock();
                if (!self) return;
                // Staleness comes before the error, unlike after the save: the configuration is
                // already saved as enabled, so it has to be taken down even when the reload
                // failed.
                if (!self->current(attempt)) return self->tearDown(configuration);
                if (error) return self->fail(attempt, "reload: " + error->localizedDescription);
                self->reloaded(attempt, configuration);
            });
        });
}

void ProxyController::reloaded(std::uint64_t attempt, Configuration configuration) {
    // Held before the start is answered, so that a disable arriving meanwhile can stop this
    // configuration directly instead of searching for it.
    manager_ = configuration;
    configuration->startTunnel(
        [weak = weak_from_this(), main = main_, attempt, configuration](std::optional<platform::Error> error) {
            main->async([weak, attempt, configuration, error = std::move(error)] {
                if (const auto self = weak.lock()) self->started(attempt, configuration, error);
            });
        });
}

void ProxyController::started(std::uint64_t attempt, const Configuration& configuration,
                              const std::optional<platform::Error>& error) {
    // A disable during the start has already torn down the held configuration; the late answer
    // does it once more, so that a start taking effect after that stop does not stay up.
    if (!current(attempt)) return tearDown(configuration);
    if (error) return fail(attempt, "start: " + error->localizedDescription);
    // This ends the chain: `current` is now false for this attempt too, and refreshes are let
    // through again.
    working_ = false;
    services_.log.notice("proxy running — enforcing host denies for browsers");
}

void ProxyController::fail(std::uint64_t attempt, const std::string& message) {
    // Keeps a stale failure from switching off a newer attempt: an error for attempt 1 is ignored
    // once `attempt_` is 3.
    if (!current(attempt)) return;
    working_ = false;
    services_.log.error(message);
    setLastError(message);
    // Nothing runs after a failure, so the switch goes off beside the error
    // and the next switch-on starts afresh.
    store(false);
    setEnabled(false);
    setNeedsApproval(false);
}

// Runs in full even when the switch is already off, since a proxy may be running that this
// controller did not start. The last error stays as it was.
void ProxyController::disable() {
    store(false);
    setEnabled(false);
    setNeedsApproval(false);
    services_.log.notice("site-blocking disabled — stopping proxy");
    // Raising the number makes the pending answers of an enable stale, so none of them carries the
    // chain further.
    const std::uint64_t attempt = ++attempt_;
    working_ = false;
    if (manager_) return tearDown(manager_);
    // Started in an earlier run of the app, or still on its way: find the
    // app's configuration in the system, so that off really stops it.
    findingToStop_ = attempt;
    services_.proxies->loadAllFromPreferences(
        [weak = weak_from_this(), main = main_, attempt](std::vector<Configuration> configurations,
                                                         std::optional<platform::Error>) {
            main->async([weak, attempt, configurations = std::move(configurations)] {
                const auto self = weak.lock();
                if (!self) return;
                // Cleared only by its own look: after disables numbered 1 and 2, the answer to 1
                // leaves the mark of 2 standing. This comes before the attempt check, or a look
                // overtaken by an enable would go on blocking refreshes.
                if (self->findingToStop_ == attempt) self->findingToStop_.reset();
                // Switched on again meanwhile: the new chain owns the configuration.
                if (attempt != self->attempt_) return;
                if (!configurations.empty()) self->tearDown(configurations.front());
            });
        });
}

// Uses only the configuration passed in and leaves the switch, the error and `manager_` alone, so
// a stale answer can call it without disturbing what the app shows.
void ProxyController::tearDown(const Configuration& configuration) {
    configuration->stopTunnel(nullptr);
    configuration->setEnabled(false);
    // What the save answers changes nothing the app shows.
    configuration->saveToPreferences([](std::optional<platform::Error>) {});
}

void ProxyController::refresh() {
    if (working_ || findingToStop_) return;
    // The number is noted but not raised, so an enable or disable made meanwhile wins over the
    // answer.
    const std::uint64_t attempt = attempt_;
    services_.proxies->loadAllFromPreferences(
        [weak = weak_from_this(), main = main_, dispatcher = services_.dispatcher, attempt](
            std::vector<Configuration> configurations, std::optional<platform::Error> error) {
            // A failed load is shown like a missing configuration: off.
            if (error || configurations.empty()) {
                main->async([weak, attempt] {
                    if (const auto self = weak.lock()) self->refreshed(attempt, nullptr, false);
                });
                return;
            }
            // Asking whether it runs may take the system a moment: not on the main thread.
            dispatcher->concurrent([weak, main, attempt, configuration = configurations.front()] {
                // Both must hold: a disabled configuration counts as off even while its tunnel is
                // still up.
                const bool running = configuration->isEnabled() && isRunning(configuration->status());
                main->async([weak, attempt, configuration, running] {
                    if (const auto self = weak.lock()) self->refreshed(attempt, configuration, running);
                });
            });
        });
}

void ProxyController::refreshed(std::uint64_t attempt, Configuration configuration, bool running) {
    // A switch flipped since the question was asked knows better.
    if (working_ || findingToStop_ || attempt != attempt_) return;
    // When nothing runs, `manager_` keeps its earlier value; if that is empty, a later `disable`
    // searches the system.
    if (running) manager_ = std::move(configuration);
    store(running);
    setEnabled(running);
}

}  // namespace brackenfold::app
