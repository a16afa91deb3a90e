/*
 * Builds the service's errors: each carries the shared domain, and the enum's number as its code.
 */
#include "platform/daemon_service/daemon_service.hpp"

namespace brackenfold::platform::daemon_service {

Error makeError(ErrorCode code, std::string localizedDescription) {
    return Error{std::string(errorDomain), static_cast<int>(code), std::move(localizedDescription)};
}

}  // namespace brackenfold::platform::daemon_service
