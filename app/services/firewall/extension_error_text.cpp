/*
 * Turns an error from a service request into the sentence the user reads. Errors of the service
 * manager's domain are mapped by code, and two of those sentences vary with how the app was
 * installed, since the repair differs. Errors from elsewhere keep their own description, and codes
 * without a sentence get a generic one that still carries the number.
 */
#include "app/services/firewall/extension_error_text.hpp"

#include "platform/sysext/system_extension_manager.hpp"

namespace brackenfold::app {

std::string describeExtensionError(const platform::Error& error, platform::bundle::InstallKind installed) {
    // Every install kind other than package gets the advice for an install from a source checkout.
    const bool fromPackage = installed == platform::bundle::InstallKind::package;
    using platform::sysext::ErrorCode;
    // Must come before the switch: a code has meaning only within its domain, and the same number
    // from another domain would pick an unrelated sentence.
    if (error.domain != platform::sysext::errorDomain) return error.localizedDescription;
    // The cast accepts numbers that name no enumerator; these match no case and drop through to
    // the last return.
    switch (static_cast<ErrorCode>(error.code)) {
        case ErrorCode::unknown:
            return "Activation failed (unknown error).";
        case ErrorCode::missingEntitlement:
            return "Missing permission — the filter service isn’t allowed to filter network traffic.";
        case ErrorCode::unsupportedLocation:
            // The std::string around the first choice makes the + below join strings, as two
            // literals cannot be added. Both choices must read on into the shared ending "so that
            // only administrators…".
            return std::string(fromPackage ? "Reinstall Brackenfold from its package"
                                           : "Install Brackenfold again with scripts/install, run as an administrator "
                                             "from its source checkout,") +
                   " so that only administrators can change its files, then click Enable again.";
        case ErrorCode::extensionNotFound:
            return std::string("Filter service not found among Brackenfold’s installed programs — ") +
                   (fromPackage ? "reinstall Brackenfold from its package."
                                : "install Brackenfold again with scripts/install from its source checkout.");
        case ErrorCode::extensionWithoutIdentifier:
            return "The installed filter service names no service identifier.";
        case ErrorCode::duplicateIdentifier:
            return "A conflicting copy of the filter service is already installed.";
        case ErrorCode::unknownCategory:
            return "The installed filter service is of an unknown kind.";
        case ErrorCode::codeSignatureInvalid:
            return "Installed files invalid — the filter service’s files don’t match what was installed.";
        case ErrorCode::validationFailed:
            return "Validation failed — the system rejected the filter service’s unit or its permissions.";
        case ErrorCode::forbiddenBySystemPolicy:
            return "Blocked by system policy — an administrator must allow Brackenfold’s system helper "
                   "(polkit action org.brackenfold.admin).";
        case ErrorCode::requestCancelled:
            return "Activation was canceled.";
        case ErrorCode::requestSuperseded:
            return "Superseded by a newer activation request.";
        case ErrorCode::authorizationRequired:
            return "Authorization required — approve the filter service when the system asks for an administrator "
                   "password.";
    }
    // Keeps the number for a report: an unlisted code 42 described as "no answer" gives
    // "Activation failed: no answer [code 42]".
    return "Activation failed: " + error.localizedDescription + " [code " + std::to_string(error.code) + "]";
}

}  // namespace brackenfold::app
