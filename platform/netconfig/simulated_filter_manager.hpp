#pragma once

// A filter configuration manager whose loads and saves wait until the test
// answers them, on the test's thread, oldest first.

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/netconfig/filter_manager.hpp"

namespace brackenfold::platform::netconfig {

class SimulatedFilterManager final : public FilterManager {
public:
    void loadFromPreferences(Completion completion) override;
    void saveToPreferences(Completion completion) override;
    // Answers at once, with the state the test set or else the one that
    // follows from the stored configuration: running when it is enabled,
    // stopped otherwise.
    void loadServiceState(ServiceStateCompletion completion) override;

    // What a load finds; absent while nothing is stored.
    std::optional<FilterSettings> stored() const;
    void setStored(std::optional<FilterSettings> settings);

    // The service's state from now on; absent: it follows the configuration.
    void setServiceState(std::optional<ServiceState> state);

    std::size_t pendingLoads() const;
    std::size_t pendingSaves() const;
    // Answers the oldest waiting load; without `error` the stored
    // configuration (or the defaults) becomes the manager's fields. False
    // when no load waits.
    bool completeLoad(std::optional<Error> error = std::nullopt);
    // Answers the oldest waiting save; without `error` what it saved becomes
    // the stored configuration. False when no save waits.
    bool completeSave(std::optional<Error> error = std::nullopt);
    // Every save that succeeded, in order.
    std::vector<FilterSettings> savedSettings() const;

private:
    struct PendingSave {
        FilterSettings settings;
        Completion completion;
    };

    mutable std::mutex mutex_;
    std::optional<FilterSettings> stored_;
    std::optional<ServiceState> serviceState_;
    std::deque<Completion> loads_;
    std::deque<PendingSave> saves_;
    std::vector<FilterSettings> saved_;
};

}  // namespace brackenfold::platform::netconfig
