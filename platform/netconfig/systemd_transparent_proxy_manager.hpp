#pragma once

// The transparent-proxy configuration on Linux. There is one proxy service,
// so at most one configuration is stored, in the root-only configuration
// file; saving a configuration replaces the stored one. Saved as enabled, the
// proxy's systemd unit is enabled and started (it starts again after a
// restart), in the same call of the root helper as an activation waiting for
// it (`PendingInstalls`), so that switching site blocking on asks for one
// authentication; starting a tunnel whose unit already runs asks for none.
// Stopping the tunnel stops the unit; the status is the unit's. Changes go
// through the root helper, reads do not.

#include <memory>

#include "platform/netconfig/transparent_proxy_manager.hpp"
#include "platform/privileged/installation.hpp"
#include "platform/privileged/pending_installs.hpp"
#include "platform/privileged/serial_worker.hpp"

namespace brackenfold::platform::netconfig {

class SystemdTransparentProxyConfiguration;

class SystemdTransparentProxyManager final : public TransparentProxyManager {
public:
    // Operations run one at a time on `worker` and complete there; each
    // configuration stays alive until its operations have completed.
    SystemdTransparentProxyManager(privileged::Installation installation,
                                   std::shared_ptr<privileged::SerialWorker> worker,
                                   std::shared_ptr<privileged::PendingInstalls> pendingInstalls);

    void loadAllFromPreferences(LoadAllCompletion completion) override;
    std::shared_ptr<TransparentProxyConfiguration> makeConfiguration() override;

private:
    friend class SystemdTransparentProxyConfiguration;
    struct Context;

    std::shared_ptr<const Context> context_;
};

}  // namespace brackenfold::platform::netconfig
