/*
 * Keeps submitted requests in two lists under one mutex: a lasting record of all of them, and the
 * open ones with their delegates. Each answering method looks its request up through `find`, which
 * hands back a copy, and then calls the delegate with the mutex released. Finishing or failing
 * also takes the request off the open list, so later answers to that id find nothing.
 */
#include "platform/sysext/simulated_system_extension_manager.hpp"

#include <algorithm>

namespace brackenfold::platform::sysext {

void SimulatedSystemExtensionManager::submit(Request request, RequestDelegate delegate) {
    const std::lock_guard lock(mutex_);
    // The record takes its copy first, because the next line moves the request away.
    submitted_.push_back(request);
    open_.push_back(Open{std::move(request), std::move(delegate)});
}

std::vector<Request> SimulatedSystemExtensionManager::submitted() const {
    const std::lock_guard lock(mutex_);
    return submitted_;
}

std::vector<Request> SimulatedSystemExtensionManager::openRequests() const {
    const std::lock_guard lock(mutex_);
    std::vector<Request> requests;
    for (const auto& open : open_) requests.push_back(open.request);
    return requests;
}

// With `ending`, the removal happens under the same lock as the lookup, so of two threads ending
// one request only one gets it.
std::optional<SimulatedSystemExtensionManager::Open> SimulatedSystemExtensionManager::find(RequestId id, bool ending) {
    // The delegate runs after the lock is released: it may well submit again.
    const std::lock_guard lock(mutex_);
    const auto found =
        std::find_if(open_.begin(), open_.end(), [id](const Open& open) { return open.request.id == id; });
    if (found == open_.end()) return std::nullopt;
    // Copied before the erase, which invalidates `found`.
    Open copy = *found;
    if (ending) open_.erase(found);
    return copy;
}

std::optional<ReplacementAction> SimulatedSystemExtensionManager::askReplacement(
    RequestId id, const ExtensionProperties& installed, const ExtensionProperties& replacement) {
    const auto open = find(id, false);
    // An empty result means the id is not open; a delegate without this callback gives replace
    // instead.
    if (!open) return std::nullopt;
    if (!open->delegate.actionForReplacing) return ReplacementAction::replace;
    return open->delegate.actionForReplacing(open->request, installed, replacement);
}

bool SimulatedSystemExtensionManager::requireApproval(RequestId id) {
    const auto open = find(id, false);
    if (!open) return false;
    if (open->delegate.needsUserApproval) open->delegate.needsUserApproval(open->request);
    // True says that the request was open, not that a callback was set and heard it.
    return true;
}

bool SimulatedSystemExtensionManager::findProperties(RequestId id, const std::vector<ExtensionProperties>& properties) {
    const auto open = find(id, false);
    if (!open) return false;
    if (open->delegate.foundProperties) open->delegate.foundProperties(open->request, properties);
    return true;
}

bool SimulatedSystemExtensionManager::finish(RequestId id, RequestResult result) {
    // The request is already off the open list when `didFinish` runs, so a callback that reads
    // `openRequests` no longer sees it.
    const auto open = find(id, true);
    if (!open) return false;
    if (open->delegate.didFinish) open->delegate.didFinish(open->request, result);
    return true;
}

bool SimulatedSystemExtensionManager::fail(RequestId id, const Error& error) {
    const auto open = find(id, true);
    if (!open) return false;
    if (open->delegate.didFail) open->delegate.didFail(open->request, error);
    return true;
}

}  // namespace brackenfold::platform::sysext
