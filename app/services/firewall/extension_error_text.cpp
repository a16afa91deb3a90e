#include "app/services/firewall/extension_error_text.hpp"

#include "platform/sysext/system_extension_manager.hpp"

namespace brackenfold::app {

std::string describeExtensionError(const platform::Error& error) {
    using platform::sysext::ErrorCode;
    if (error.domain != platform::sysext::errorDomain) return error.localizedDescription;
    switch (static_cast<ErrorCode>(error.code)) {
        case ErrorCode::unknown:
            return "Activation failed (unknown error).";
        case ErrorCode::missingEntitlement:
            return "Missing entitlement — the extension isn’t authorized to filter network traffic.";
        case ErrorCode::unsupportedLocation:
            return "Reinstall Brackenfold from its package so that only administrators can change its files, then "
                   "click Enable again.";
        case ErrorCode::extensionNotFound:
            return "Filter service not found among Brackenfold’s installed programs — reinstall Brackenfold from its "
                   "package.";
        case ErrorCode::extensionWithoutIdentifier:
            return "The extension is missing its bundle identifier.";
        case ErrorCode::duplicateIdentifier:
            return "A conflicting copy of the extension is already installed.";
        case ErrorCode::unknownCategory:
            return "Unknown extension category.";
        case ErrorCode::codeSignatureInvalid:
            return "Code signature invalid — the build isn’t signed/notarized correctly.";
        case ErrorCode::validationFailed:
            return "Validation failed — the system rejected the signature, profile, or entitlements.";
        case ErrorCode::forbiddenBySystemPolicy:
            return "Blocked by system policy — an administrator must allow Brackenfold’s system helper "
                   "(polkit action org.brackenfold.admin).";
        case ErrorCode::requestCancelled:
            return "Activation was canceled.";
        case ErrorCode::requestSuperseded:
            return "Superseded by a newer activation request.";
        case ErrorCode::authorizationRequired:
            return "Authorization required — approve the extension when the system asks for an administrator "
                   "password.";
    }
    return "Activation failed: " + error.localizedDescription + " [code " + std::to_string(error.code) + "]";
}

}  // namespace brackenfold::app
