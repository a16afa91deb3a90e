#pragma once

// A system-extension manager that does nothing by itself: it keeps every
// submitted request open until the test answers it, through the request's own
// delegate, on the test's thread.

#include <mutex>
#include <optional>
#include <vector>

#include "platform/sysext/system_extension_manager.hpp"

namespace brackenfold::platform::sysext {

class SimulatedSystemExtensionManager final : public SystemExtensionManager {
public:
    void submit(Request request, RequestDelegate delegate) override;

    // Every request ever submitted, in order.
    std::vector<Request> submitted() const;
    // The requests not yet finished or failed, in order of submission.
    std::vector<Request> openRequests() const;

    // Each answers the open request `id` through its delegate. They return
    // false (and call nothing) when `id` is not open.
    std::optional<ReplacementAction> askReplacement(RequestId id, const ExtensionProperties& installed,
                                                    const ExtensionProperties& replacement);
    bool requireApproval(RequestId id);
    bool findProperties(RequestId id, const std::vector<ExtensionProperties>& properties);
    // These two end the request.
    bool finish(RequestId id, RequestResult result = RequestResult::completed);
    bool fail(RequestId id, const Error& error);

private:
    struct Open {
        Request request;
        RequestDelegate delegate;
    };

    // A copy of the open request, removed from the open ones when `ending`.
    std::optional<Open> find(RequestId id, bool ending);

    mutable std::mutex mutex_;
    std::vector<Request> submitted_;
    std::vector<Open> open_;
};

}  // namespace brackenfold::platform::sysext
