/*
 * Switches the registration of a system daemon and mirrors its status in Qt properties. Status
 * reads run on the dispatcher's concurrent work, and every answer hops to the main queue before it
 * touches the controller's state. enable() and disable() both end in refresh(), so the properties
 * come from what the system reports and not from what was asked for. Pending work holds only a
 * weak reference and does nothing once the controller is gone.
 */
#include "app/services/firewall/namer_controller.hpp"

namespace brackenfold::app {

std::shared_ptr<NamerController> NamerController::create(Services services) {
    auto* controller = new NamerController(std::move(services));
    // The last reference may be dropped on any thread, so the deleter posts the deletion to the
    // main queue. It holds that queue itself, because the controller's own member dies with it.
    std::shared_ptr<NamerController> owned(
        controller, [main = controller->main_](NamerController* gone) { main->async([gone] { delete gone; }); });
    // Must come after the shared_ptr exists: weak_from_this() is empty until then, and the answer
    // would be lost.
    owned->refresh();
    return owned;
}

NamerController::NamerController(Services services)
    : services_(std::move(services)), main_(services_.dispatcher->mainQueue()) {}

NamerController::~NamerController() = default;

void NamerController::setLastError(std::optional<std::string> message) {
    lastError_ = std::move(message);
    emit lastErrorChanged();
}

void NamerController::show(platform::daemon_service::Status status) {
    using platform::daemon_service::Status;
    // Any value the system may add later reads as not registered.
    const bool registered = status == Status::enabled || status == Status::requiresApproval;
    enabled_ = registered;
    emit enabledChanged();
    needsApproval_ = status == Status::requiresApproval;
    emit needsApprovalChanged();
}

void NamerController::refresh() {
    // The system may take a moment to answer; the screen must not wait for it.
    services_.dispatcher->concurrent([weak = weak_from_this(), main = main_, daemon = services_.daemon] {
        const auto status = daemon->status();
        main->async([weak, status] {
            if (const auto self = weak.lock()) self->show(status);
        });
    });
}

void NamerController::enable() {
    services_.daemon->registerService([weak = weak_from_this(), main = main_](std::optional<platform::Error> error) {
        main->async([weak, error = std::move(error)] {
            const auto self = weak.lock();
            if (!self) return;
            if (error) {
                self->services_.log.error("namer register failed: " + error->localizedDescription);
                self->setLastError(error->localizedDescription);
            } else {
                self->setLastError(std::nullopt);
            }
            self->refresh();
        });
    });
}

void NamerController::disable() {
    services_.daemon->unregisterService([weak = weak_from_this(), main = main_](std::optional<platform::Error> error) {
        main->async([weak, error = std::move(error)] {
            const auto self = weak.lock();
            if (!self) return;
            // Unlike in enable(), a failure does not become the shown error; an earlier error is
            // cleared either way.
            if (error) self->services_.log.info("namer unregister: " + error->localizedDescription);
            self->setLastError(std::nullopt);
            self->refresh();
        });
    });
}

}  // namespace brackenfold::app
