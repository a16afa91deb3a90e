#pragma once

// The filter configuration on Linux: kept in the root-only configuration file,
// applied by enabling and starting (or disabling and stopping) the filter's
// systemd unit. Loads read the file directly; saves go through the root
// helper, which asks for administrator authentication.

#include <memory>

#include "platform/netconfig/filter_manager.hpp"
#include "platform/privileged/admin_client.hpp"
#include "platform/privileged/installation.hpp"
#include "platform/privileged/pending_installs.hpp"
#include "platform/privileged/serial_worker.hpp"

namespace brackenfold::platform::netconfig {

class SystemdFilterManager final : public FilterManager, public std::enable_shared_from_this<SystemdFilterManager> {
public:
    // Loads and saves run one at a time on `worker`, and complete there. The
    // manager stays alive until the operations it started have completed. A
    // save carries out an activation of the filter waiting in
    // `pendingInstalls`, in the same call of the root helper.
    static std::shared_ptr<SystemdFilterManager> create(privileged::Installation installation,
                                                        std::shared_ptr<privileged::SerialWorker> worker,
                                                        std::shared_ptr<privileged::PendingInstalls> pendingInstalls);

    void loadFromPreferences(Completion completion) override;
    void saveToPreferences(Completion completion) override;
    // Asks systemd, without privilege.
    void loadServiceState(ServiceStateCompletion completion) override;

private:
    SystemdFilterManager(privileged::Installation installation, std::shared_ptr<privileged::SerialWorker> worker,
                         std::shared_ptr<privileged::PendingInstalls> pendingInstalls);

    privileged::Installation installation_;
    privileged::AdminClient admin_;
    std::shared_ptr<privileged::SerialWorker> worker_;
    std::shared_ptr<privileged::PendingInstalls> pendingInstalls_;
};

}  // namespace brackenfold::platform::netconfig
