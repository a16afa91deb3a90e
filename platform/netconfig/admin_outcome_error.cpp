/*
 * Turns the outcome of a privileged change into the error a configuration operation reports,
 * pairing a code from the table here with the privileged module's own description of that outcome.
 */
#include "platform/netconfig/admin_outcome_error.hpp"

#include <string>

#include "platform/netconfig/configuration_error.hpp"

namespace brackenfold::platform::netconfig {
namespace {

using privileged::AdminOutcome;

ErrorCode codeOf(AdminOutcome outcome) {
    switch (outcome) {
        case AdminOutcome::dismissed: return ErrorCode::cancelled;
        case AdminOutcome::notAuthorized: return ErrorCode::notAuthorized;
        case AdminOutcome::refused: return ErrorCode::invalid;
        case AdminOutcome::notInstalled: return ErrorCode::notInstalled;
        case AdminOutcome::configurationDisabled: return ErrorCode::disabled;
        case AdminOutcome::serviceFailed: return ErrorCode::serviceFailed;
        // Outcomes without a case land here, success included, so errorOf has to filter success
        // out before it asks for a code.
        default: return ErrorCode::failed;
    }
}

}  // namespace

std::optional<Error> errorOf(AdminOutcome outcome) {
    if (outcome == AdminOutcome::succeeded) return std::nullopt;
    return makeError(codeOf(outcome), std::string(privileged::describe(outcome)));
}

Error unreadableConfigurationError() {
    return makeError(ErrorCode::invalid, "The stored network configuration file cannot be read.");
}

}  // namespace brackenfold::platform::netconfig
