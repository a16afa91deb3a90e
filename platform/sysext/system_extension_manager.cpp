/*
 * Builds requests and errors: both request factories draw from one process-wide counter, and
 * errors all carry the shared domain.
 */
#include "platform/sysext/system_extension_manager.hpp"

#include <atomic>

namespace brackenfold::platform::sysext {
namespace {

RequestId nextRequestId() {
    static std::atomic<RequestId> last{0};
    // Atomic, so threads making requests at once get different ids. The first is 1; 0 stays the id
    // of a default-made Request.
    return ++last;
}

}  // namespace

Error makeError(ErrorCode code, std::string localizedDescription) {
    return Error{std::string(errorDomain), static_cast<int>(code), std::move(localizedDescription)};
}

Request Request::activation(std::string extensionIdentifier) {
    return Request{nextRequestId(), RequestKind::activation, std::move(extensionIdentifier)};
}

Request Request::properties(std::string extensionIdentifier) {
    return Request{nextRequestId(), RequestKind::properties, std::move(extensionIdentifier)};
}

}  // namespace brackenfold::platform::sysext
