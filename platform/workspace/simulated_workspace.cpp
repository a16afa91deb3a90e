/*
 * Answers workspace queries from in-memory maps under one mutex, and lets a test decide when an
 * application lookup may finish. A lookup counts itself before it waits at the gate, so a test can
 * close the gate, start a lookup on another thread, call waitForLookups, act, and then open the
 * gate. Both waits share one condition variable. Icon and program queries neither wait at the gate
 * nor count as lookups.
 */
#include "platform/workspace/simulated_workspace.hpp"

#include "platform/workspace/identity_name.hpp"

namespace brackenfold::platform::workspace {

void SimulatedWorkspace::install(std::string identity, InstalledApplication application) {
    const std::lock_guard lock(mutex_);
    applications_.insert_or_assign(std::move(identity), std::move(application));
}

void SimulatedWorkspace::addIcon(std::string icon, std::filesystem::path file) {
    const std::lock_guard lock(mutex_);
    icons_.insert_or_assign(std::move(icon), std::move(file));
}

void SimulatedWorkspace::installProgram(std::string identity, std::string fileName) {
    const std::lock_guard lock(mutex_);
    programs_.insert_or_assign(std::move(identity), std::move(fileName));
}

void SimulatedWorkspace::closeGate() {
    const std::lock_guard lock(mutex_);
    gateOpen_ = false;
}

void SimulatedWorkspace::openGate() {
    {
        // The lock ends before the notification, so woken lookups need not wait for this thread to
        // give up the mutex.
        const std::lock_guard lock(mutex_);
        gateOpen_ = true;
    }
    changed_.notify_all();
}

// The total is never reset: after two earlier lookups, waiting for the next one takes a count of
// 3, not 1.
void SimulatedWorkspace::waitForLookups(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return totalLookups_ >= count; });
}

std::size_t SimulatedWorkspace::lookups(std::string_view identity) const {
    const std::lock_guard lock(mutex_);
    const auto found = lookups_.find(identity);
    return found == lookups_.end() ? 0 : found->second;
}

std::size_t SimulatedWorkspace::lookups() const {
    const std::lock_guard lock(mutex_);
    return totalLookups_;
}

std::optional<InstalledApplication> SimulatedWorkspace::applicationFor(std::string_view identity) const {
    std::unique_lock lock(mutex_);
    ++lookups_[std::string(identity)];
    ++totalLookups_;
    // Wakes all waiters, since a single wake-up could go to a lookup held at the gate and leave
    // waitForLookups asleep.
    changed_.notify_all();
    // Waiting releases the mutex, so the tables can change meanwhile; the search below sees them
    // as they are once the gate is open.
    changed_.wait(lock, [&] { return gateOpen_; });
    // Refused as the real workspace refuses it, so tests of the callers see
    // the same answers.
    if (!isUsableIdentity(identity)) return std::nullopt;
    const auto found = applications_.find(identity);
    if (found == applications_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::filesystem::path> SimulatedWorkspace::iconFile(std::string_view icon, int /*pixels*/) const {
    const std::lock_guard lock(mutex_);
    const auto found = icons_.find(icon);
    if (found == icons_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> SimulatedWorkspace::programFileName(std::string_view identity) const {
    const std::lock_guard lock(mutex_);
    const auto found = programs_.find(identity);
    if (found == programs_.end()) return std::nullopt;
    return found->second;
}

}  // namespace brackenfold::platform::workspace
