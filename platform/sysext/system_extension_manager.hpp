#pragma once

// The system-extension manager: the app asks it to activate one of its
// service extensions (installing it, or replacing an installed copy) or to
// report the installed copies' properties, and hears back through the
// delegate callbacks of that request. Callbacks arrive on a thread of the
// manager's choosing; callers move to their own main thread themselves.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"

namespace brackenfold::platform::sysext {

// Shown in the diagnostics log beside a failed request's code.
inline constexpr std::string_view errorDomain = "FilterServiceErrorDomain";

// The codes of `errorDomain`.
enum class ErrorCode : int {
    unknown = 1,
    missingEntitlement = 2,
    // The app is not in a place from which extensions may be installed.
    unsupportedLocation = 3,
    extensionNotFound = 4,
    extensionWithoutIdentifier = 5,
    duplicateIdentifier = 6,
    unknownCategory = 7,
    codeSignatureInvalid = 8,
    validationFailed = 9,
    forbiddenBySystemPolicy = 10,
    requestCancelled = 11,
    requestSuperseded = 12,
    authorizationRequired = 13,
};

Error makeError(ErrorCode code, std::string localizedDescription);

enum class RequestKind { activation, properties };

// How a request ended well; the numbers are what logs show.
enum class RequestResult : int {
    completed = 0,
    willCompleteAfterReboot = 1,
};

// The delegate's answer when an activation meets an installed copy.
enum class ReplacementAction : int {
    cancel = 0,
    replace = 1,
};

using RequestId = std::uint64_t;

// One request. Each made here has an id no other request of the process has,
// so that a caller can tell its callbacks apart.
struct Request {
    RequestId id = 0;
    RequestKind kind = RequestKind::activation;
    std::string extensionIdentifier;

    static Request activation(std::string extensionIdentifier);
    static Request properties(std::string extensionIdentifier);
};

// One installed copy of an extension.
struct ExtensionProperties {
    std::string bundleIdentifier;
    // The build version, which decides which copy is newer.
    std::string bundleVersion;
    std::string bundleShortVersion;
    bool isEnabled = false;
    bool isAwaitingUserApproval = false;

    friend bool operator==(const ExtensionProperties&, const ExtensionProperties&) = default;
};

// The callbacks of one request. A request ends with exactly one of
// `didFinish` and `didFail`; the manager lets go of the delegate then. An
// unset `actionForReplacing` answers replace; other unset callbacks are
// skipped.
struct RequestDelegate {
    // Asked, and answered at once, when an activation finds an installed copy.
    std::function<ReplacementAction(const Request&, const ExtensionProperties& installed,
                                    const ExtensionProperties& replacement)>
        actionForReplacing;
    // The request waits for the user's approval.
    std::function<void(const Request&)> needsUserApproval;
    // A properties request's answer; `didFinish` follows.
    std::function<void(const Request&, const std::vector<ExtensionProperties>&)> foundProperties;
    std::function<void(const Request&, RequestResult)> didFinish;
    std::function<void(const Request&, const Error&)> didFail;
};

class SystemExtensionManager {
public:
    virtual ~SystemExtensionManager() = default;

    virtual void submit(Request request, RequestDelegate delegate) = 0;
};

}  // namespace brackenfold::platform::sysext
