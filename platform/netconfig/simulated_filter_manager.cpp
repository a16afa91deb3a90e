/*
 * Queues load and save completions and settles them only when completeLoad or completeSave is
 * called. Loads and saves wait in separate queues, so a test may answer a later save before an
 * earlier load. One mutex guards the queues, the stored configuration and the service state, and
 * completions run after it is released.
 */
#include "platform/netconfig/simulated_filter_manager.hpp"

namespace brackenfold::platform::netconfig {

void SimulatedFilterManager::loadFromPreferences(Completion completion) {
    const std::lock_guard lock(mutex_);
    loads_.push_back(std::move(completion));
}

void SimulatedFilterManager::saveToPreferences(Completion completion) {
    const std::lock_guard lock(mutex_);
    // The fields are copied now, so a setter called while the save waits does not alter what it
    // stores.
    saves_.push_back(PendingSave{settings(), std::move(completion)});
}

void SimulatedFilterManager::loadServiceState(ServiceStateCompletion completion) {
    ServiceState state;
    {
        const std::lock_guard lock(mutex_);
        const bool enabled = stored_ && stored_->enabled;
        // A state set by the test wins even over a disabled or missing configuration.
        state = serviceState_.value_or(
            ServiceState{.activity = enabled ? ServiceState::Activity::running : ServiceState::Activity::stopped});
    }
    // Called outside the lock, so the completion may call back into this manager.
    if (completion) completion(state);
}

void SimulatedFilterManager::setServiceState(std::optional<ServiceState> state) {
    const std::lock_guard lock(mutex_);
    serviceState_ = state;
}

std::optional<FilterSettings> SimulatedFilterManager::stored() const {
    const std::lock_guard lock(mutex_);
    return stored_;
}

void SimulatedFilterManager::setStored(std::optional<FilterSettings> settings) {
    const std::lock_guard lock(mutex_);
    stored_ = std::move(settings);
}

std::size_t SimulatedFilterManager::pendingLoads() const {
    const std::lock_guard lock(mutex_);
    return loads_.size();
}

std::size_t SimulatedFilterManager::pendingSaves() const {
    const std::lock_guard lock(mutex_);
    return saves_.size();
}

bool SimulatedFilterManager::completeLoad(std::optional<Error> error) {
    Completion completion;
    FilterSettings found;
    {
        const std::lock_guard lock(mutex_);
        if (loads_.empty()) return false;
        completion = std::move(loads_.front());
        loads_.pop_front();
        // The store is read at the answer, so a setStored made after the load was asked still
        // decides what it finds.
        found = stored_.value_or(FilterSettings{});
    }
    if (!error) replaceSettings(std::move(found));
    if (completion) completion(std::move(error));
    return true;
}

bool SimulatedFilterManager::completeSave(std::optional<Error> error) {
    PendingSave save;
    {
        const std::lock_guard lock(mutex_);
        if (saves_.empty()) return false;
        save = std::move(saves_.front());
        saves_.pop_front();
        // A failed save still leaves the queue, but touches neither the store nor the history of
        // successes.
        if (!error) {
            stored_ = save.settings;
            saved_.push_back(save.settings);
        }
    }
    if (save.completion) save.completion(std::move(error));
    return true;
}

std::vector<FilterSettings> SimulatedFilterManager::savedSettings() const {
    const std::lock_guard lock(mutex_);
    return saved_;
}

}  // namespace brackenfold::platform::netconfig
