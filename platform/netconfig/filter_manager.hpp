#pragma once

// The system's content-filter configuration, one per machine. The manager
// holds the configuration's fields as the last load or save left them (or as
// the caller has set them since); a save stores and applies them.

#include <optional>
#include <string>

#include "platform/netconfig/configuration_error.hpp"
#include "platform/netconfig/locked_value.hpp"
#include "platform/netconfig/service_state.hpp"
#include "platform/netconfig/settings.hpp"

namespace brackenfold::platform::netconfig {

class FilterManager {
public:
    virtual ~FilterManager() = default;

    // Replaces the fields with the saved configuration: not enabled, without
    // provider configuration or description when none was ever saved. On an
    // error the fields stay as they were.
    virtual void loadFromPreferences(Completion completion) = 0;
    // Stores the fields as they are when called and applies them: an enabled
    // configuration runs the filter service, a disabled one stops it.
    virtual void saveToPreferences(Completion completion) = 0;
    // Asks how the filter service stands now. A saved configuration says
    // what should run; only this says whether it does.
    virtual void loadServiceState(ServiceStateCompletion completion) = 0;

    // The fields; safe from any thread.
    FilterSettings settings() const { return settings_.get(); }
    bool isEnabled() const { return settings().enabled; }
    void setEnabled(bool enabled) {
        settings_.update([&](FilterSettings& settings) { settings.enabled = enabled; });
    }
    std::optional<FilterProviderConfiguration> providerConfiguration() const {
        return settings().providerConfiguration;
    }
    void setProviderConfiguration(std::optional<FilterProviderConfiguration> configuration) {
        settings_.update([&](FilterSettings& settings) { settings.providerConfiguration = configuration; });
    }
    std::optional<std::string> localizedDescription() const { return settings().localizedDescription; }
    void setLocalizedDescription(std::optional<std::string> description) {
        settings_.update([&](FilterSettings& settings) { settings.localizedDescription = std::move(description); });
    }

protected:
    void replaceSettings(FilterSettings settings) { settings_.set(std::move(settings)); }

private:
    LockedValue<FilterSettings> settings_;
};

}  // namespace brackenfold::platform::netconfig
