#pragma once

// The extensions are systemd services on Linux. Activating one installs the
// app's copy of its program, version file and unit, or replaces an installed
// copy with it; the properties of an extension are those of its installed
// copy, read from the version file beside the program.
//
// Every activation is followed by a save of its service's configuration, and
// every call of the root helper asks for an administrator's authentication.
// So an activation checks what it can without privilege, completes, and
// leaves the install to that save (`PendingInstalls`): one user action, one
// authentication. A failed install is that save's failure.
//
// Linux knows no separate approval step: the administrator authentication
// that pkexec asks for during the activation is the approval, and a dismissed
// or refused one fails the request. So `needsUserApproval` is never called,
// and, since a service can start at once, nothing ever waits for a restart.

#include <memory>

#include "platform/privileged/installation.hpp"
#include "platform/privileged/pending_installs.hpp"
#include "platform/privileged/serial_worker.hpp"
#include "platform/sysext/system_extension_manager.hpp"

namespace brackenfold::platform::sysext {

class SystemdExtensionManager final : public SystemExtensionManager {
public:
    // Requests run one at a time on `worker`; their callbacks come from there.
    SystemdExtensionManager(privileged::Installation installation, std::shared_ptr<privileged::SerialWorker> worker,
                            std::shared_ptr<privileged::PendingInstalls> pendingInstalls);

    void submit(Request request, RequestDelegate delegate) override;

private:
    struct Context {
        privileged::Installation installation;
        std::shared_ptr<privileged::PendingInstalls> pendingInstalls;
    };

    static void activate(const Context& context, const Request& request, const RequestDelegate& delegate);
    static void reportProperties(const Context& context, const Request& request, const RequestDelegate& delegate);

    std::shared_ptr<const Context> context_;
    std::shared_ptr<privileged::SerialWorker> worker_;
};

}  // namespace brackenfold::platform::sysext
