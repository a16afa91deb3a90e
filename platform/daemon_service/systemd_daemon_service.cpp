/*
 * Answers status at once on the caller's thread, from the unit's enablement and, where that
 * settles nothing, from the program the app carries. Registering and unregistering share one path
 * instead: run posts an admin command to the worker, and the outcome comes back through errorOf as
 * the completion's optional error.
 */
#include "platform/daemon_service/systemd_daemon_service.hpp"

#include <sys/stat.h>

#include "platform/privileged/daemons.hpp"
#include "platform/privileged/unit_query.hpp"

namespace brackenfold::platform::daemon_service {
namespace {

using privileged::AdminOutcome;
using privileged::Daemon;

std::optional<Error> errorOf(AdminOutcome outcome) {
    const auto description = std::string(privileged::describe(outcome));
    switch (outcome) {
        case AdminOutcome::succeeded: return std::nullopt;
        case AdminOutcome::dismissed: return makeError(ErrorCode::cancelled, description);
        case AdminOutcome::notAuthorized: return makeError(ErrorCode::notAuthorized, description);
        case AdminOutcome::sourceMissing: return makeError(ErrorCode::notFound, description);
        // Outcomes without a case of their own become the general failure; the description still
        // tells them apart.
        default: return makeError(ErrorCode::failed, description);
    }
}

}  // namespace

SystemdDaemonService::SystemdDaemonService(privileged::Installation installation,
                                           std::shared_ptr<privileged::SerialWorker> worker)
    : installation_(installation),
      admin_(std::make_shared<const privileged::AdminClient>(std::move(installation))),
      worker_(std::move(worker)) {}

Status SystemdDaemonService::status() const {
    switch (privileged::unitEnablement(Daemon::namer)) {
        case privileged::UnitEnablement::enabled: return Status::enabled;
        case privileged::UnitEnablement::disabled:
        case privileged::UnitEnablement::other: return Status::notRegistered;
        case privileged::UnitEnablement::notFound:
        case privileged::UnitEnablement::unknown: break;
    }
    // Reached when the unit is not found or its state is unknown. A regular file in the bundle
    // means the helper could still be registered; a failed stat, or something else at that path
    // such as a directory, gives notFound. stat follows symbolic links, so a link to a regular
    // file counts.
    struct stat carried {};
    const auto program = installation_.bundledProgramsDirectory / privileged::programName(Daemon::namer);
    return ::stat(program.c_str(), &carried) == 0 && S_ISREG(carried.st_mode) ? Status::notRegistered
                                                                              : Status::notFound;
}

void SystemdDaemonService::registerService(Completion completion) {
    run(privileged::RegisterNamer{}, std::move(completion));
}

void SystemdDaemonService::unregisterService(Completion completion) {
    run(privileged::UnregisterNamer{}, std::move(completion));
}

void SystemdDaemonService::run(privileged::AdminCommand command, Completion completion) {
    // The task holds its own share of the client and does not capture this, so it does not depend
    // on the service object still existing when the worker reaches it.
    worker_->post([admin = admin_, command = std::move(command), completion = std::move(completion)] {
        const auto outcome = admin->run(command);
        if (completion) completion(errorOf(outcome));
    });
}

}  // namespace brackenfold::platform::daemon_service
