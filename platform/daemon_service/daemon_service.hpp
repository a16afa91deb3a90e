#pragma once

// The system's launch-daemon service for the naming helper: whether the
// helper is registered to run as root, and registering or unregistering it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error/error.hpp"

namespace brackenfold::platform::daemon_service {

inline constexpr std::string_view errorDomain = "DaemonServiceErrorDomain";

enum class ErrorCode : int {
    failed = 1,
    // The administrator authentication was dismissed.
    cancelled = 2,
    // Authorisation was refused or could not be obtained.
    notAuthorized = 3,
    // The app carries no copy of the helper to register.
    notFound = 4,
};

Error makeError(ErrorCode code, std::string localizedDescription);

// The numbers are the registration states callers map; a service may report
// a value outside these.
enum class Status : int {
    notRegistered = 0,
    // Registered and allowed to run.
    enabled = 1,
    // Registered, waiting for the user's approval.
    requiresApproval = 2,
    // The helper is not there to be registered.
    notFound = 3,
};

// Called on a thread of the service's choosing.
using Completion = std::function<void(std::optional<Error>)>;

class DaemonService {
public:
    virtual ~DaemonService() = default;

    // Asks the system now and answers within a few seconds.
    virtual Status status() const = 0;
    // Registration may wait for the user (an authentication dialog), so it
    // completes later, never on the caller's stack.
    virtual void registerService(Completion completion) = 0;
    virtual void unregisterService(Completion completion) = 0;
};

}  // namespace brackenfold::platform::daemon_service
