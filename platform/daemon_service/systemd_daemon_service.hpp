#pragma once

// The naming helper as a systemd service. Registering has the root helper
// install (or replace) the app's copy of the helper and its unit, enable the
// unit and (re)start it; unregistering disables and stops it. The status is
// the unit's enablement: enabled is `enabled`; present but not enabled, or not
// installed yet, is `notRegistered`; `notFound` when the app carries no copy
// of the helper either. Linux has no approval step apart from the
// authentication during registration, so `requiresApproval` never occurs.

#include <memory>

#include "platform/daemon_service/daemon_service.hpp"
#include "platform/privileged/admin_client.hpp"
#include "platform/privileged/installation.hpp"
#include "platform/privileged/serial_worker.hpp"

namespace brackenfold::platform::daemon_service {

class SystemdDaemonService final : public DaemonService {
public:
    // Registrations run one at a time on `worker` and complete there.
    SystemdDaemonService(privileged::Installation installation, std::shared_ptr<privileged::SerialWorker> worker);

    Status status() const override;
    void registerService(Completion completion) override;
    void unregisterService(Completion completion) override;

private:
    void run(privileged::AdminCommand command, Completion completion);

    privileged::Installation installation_;
    std::shared_ptr<const privileged::AdminClient> admin_;
    std::shared_ptr<privileged::SerialWorker> worker_;
};

}  // namespace brackenfold::platform::daemon_service
