/*
 * Builds errors in the domain shared by the configuration managers, with the enum code stored as
 * its integer.
 */
#include "platform/netconfig/configuration_error.hpp"

namespace brackenfold::platform::netconfig {

Error makeError(ErrorCode code, std::string localizedDescription) {
    return Error{std::string(errorDomain), static_cast<int>(code), std::move(localizedDescription)};
}

}  // namespace brackenfold::platform::netconfig
