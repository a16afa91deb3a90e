/*
 * Answers activation and properties requests by comparing the app's bundled copy of a service with
 * the installed one. `submit` only queues work; on the worker, the request's kind picks `activate`
 * or `reportProperties`, which resolves the identifier to a daemon, reads version files and calls
 * the delegate. An activation that passes its checks installs nothing here: it adds the daemon to
 * the shared pending installs and completes.
 */
#include "platform/sysext/systemd_extension_manager.hpp"

#include "platform/privileged/admin_client.hpp"
#include "platform/privileged/daemon_version.hpp"
#include "platform/privileged/daemons.hpp"

namespace brackenfold::platform::sysext {
namespace {

using privileged::AdminOutcome;

// Only the versions come from the file. The two flags are fixed, so `isEnabled` does not tell
// whether systemd has the unit enabled.
ExtensionProperties propertiesOf(const std::string& identifier, const privileged::DaemonVersion& version) {
    return ExtensionProperties{
        .bundleIdentifier = identifier,
        .bundleVersion = version.bundleVersion,
        .bundleShortVersion = version.shortVersion,
        .isEnabled = true,
        .isAwaitingUserApproval = false,
    };
}

// The path by which both request kinds report failure; without a `didFail` the failure passes
// silently.
void fail(const Request& request, const RequestDelegate& delegate, ErrorCode code, std::string description) {
    if (delegate.didFail) delegate.didFail(request, makeError(code, std::move(description)));
}

void finish(const Request& request, const RequestDelegate& delegate) {
    if (delegate.didFinish) delegate.didFinish(request, RequestResult::completed);
}

}  // namespace

// The context is shared and const, so queued tasks can hold on to it and read it without a lock of
// their own.
SystemdExtensionManager::SystemdExtensionManager(privileged::Installation installation,
                                                 std::shared_ptr<privileged::SerialWorker> worker,
                                                 std::shared_ptr<privileged::PendingInstalls> pendingInstalls)
    : context_(std::make_shared<const Context>(Context{std::move(installation), std::move(pendingInstalls)})),
      worker_(std::move(worker)) {}

void SystemdExtensionManager::submit(Request request, RequestDelegate delegate) {
    // The task captures the context and not `this`, so it does not touch the manager when it runs.
    // The request and delegate move into the task and live as long as it does.
    worker_->post([context = context_, request = std::move(request), delegate = std::move(delegate)] {
        if (request.kind == RequestKind::activation) {
            activate(*context, request, delegate);
        } else {
            reportProperties(*context, request, delegate);
        }
    });
}

void SystemdExtensionManager::activate(const Context& context, const Request& request,
                                       const RequestDelegate& delegate) {
    const auto& installation = context.installation;
    const auto daemon = privileged::extensionNamed(request.extensionIdentifier, installation.appBundleIdentifier);
    if (!daemon) {
        return fail(request, delegate, ErrorCode::extensionNotFound,
                    "This app has no filter service with the identifier " + request.extensionIdentifier + ".");
    }
    // Checked before the delegate is asked, so nobody has to decide on a replacement for which
    // there is no readable bundled version.
    const auto bundled = privileged::readDaemonVersion(installation.bundledProgramsDirectory, *daemon);
    if (!bundled) {
        return fail(request, delegate, ErrorCode::extensionNotFound,
                    std::string(privileged::describe(AdminOutcome::sourceMissing)));
    }
    // Empty in two cases: no installed copy, or one whose version cannot be read. Both go on as a
    // first install, without asking the delegate.
    const auto installed = privileged::hasInstalledCopy(installation, *daemon)
                               ? privileged::readDaemonVersion(installation.daemonsDirectory, *daemon)
                               : std::nullopt;
    if (installed) {
        // The delegate is asked for any readable installed copy, even one of the same or a newer
        // version; weighing the versions is left to it. Its answer is needed at once, so the
        // worker waits here.
        const auto action =
            delegate.actionForReplacing
                ? delegate.actionForReplacing(request, propertiesOf(request.extensionIdentifier, *installed),
                                              propertiesOf(request.extensionIdentifier, *bundled))
                : ReplacementAction::replace;
        // A declined replacement ends the request before anything is added to the pending
        // installs.
        if (action != ReplacementAction::replace) {
            return fail(request, delegate, ErrorCode::requestCancelled,
                        "The replacement of the installed filter service was declined.");
        }
    }

    // Added before `finish`, so that a caller who reacts to `didFinish` by saving the
    // configuration finds the install already pending.
    context.pendingInstalls->add(*daemon);
    finish(request, delegate);
}

void SystemdExtensionManager::reportProperties(const Context& context, const Request& request,
                                               const RequestDelegate& delegate) {
    const auto& installation = context.installation;
    const auto daemon = privileged::extensionNamed(request.extensionIdentifier, installation.appBundleIdentifier);
    if (!daemon) {
        return fail(request, delegate, ErrorCode::extensionNotFound,
                    "This app has no filter service with the identifier " + request.extensionIdentifier + ".");
    }
    // Holds at most one entry, since a daemon has one installed copy to read. With none, the
    // delegate still gets the empty list and the request completes: not being installed is an
    // answer, not a failure.
    std::vector<ExtensionProperties> found;
    const auto installed = privileged::hasInstalledCopy(installation, *daemon)
                               ? privileged::readDaemonVersion(installation.daemonsDirectory, *daemon)
                               : std::nullopt;
    if (installed) found.push_back(propertiesOf(request.extensionIdentifier, *installed));
    // The properties must come before `finish`, because `didFinish` is the last callback of a
    // request.
    if (delegate.foundProperties) delegate.foundProperties(request, found);
    finish(request, delegate);
}

}  // namespace brackenfold::platform::sysext
