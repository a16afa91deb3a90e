#pragma once

// The system's transparent-proxy configurations, and the running of the
// proxy service they describe.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/netconfig/configuration_error.hpp"
#include "platform/netconfig/locked_value.hpp"
#include "platform/netconfig/settings.hpp"

namespace brackenfold::platform::netconfig {

enum class TunnelStatus { invalid, disconnected, connecting, connected, disconnecting };

// One stored (or not yet stored) configuration, with its fields as the last
// load or save left them or as the caller has set them since.
class TransparentProxyConfiguration {
public:
    virtual ~TransparentProxyConfiguration() = default;

    // Stores the fields as they are when called; enabled means the proxy
    // service may run (and runs again after a restart once started).
    virtual void saveToPreferences(Completion completion) = 0;
    // Replaces the fields with the stored ones; `stale` when it is no longer stored.
    virtual void loadFromPreferences(Completion completion) = 0;
    // Starts the proxy service; `disabled` unless stored as enabled.
    virtual void startTunnel(Completion completion) = 0;
    // Stops the proxy service; `completion` may be empty.
    virtual void stopTunnel(Completion completion) = 0;
    // Whether the proxy service runs now. Answers within a few seconds.
    virtual TunnelStatus status() const = 0;

    // The fields; safe from any thread.
    ProxySettings settings() const { return settings_.get(); }
    bool isEnabled() const { return settings().enabled; }
    void setEnabled(bool enabled) {
        settings_.update([&](ProxySettings& settings) { settings.enabled = enabled; });
    }
    std::optional<std::string> localizedDescription() const { return settings().localizedDescription; }
    void setLocalizedDescription(std::optional<std::string> description) {
        settings_.update([&](ProxySettings& settings) { settings.localizedDescription = std::move(description); });
    }
    std::optional<ProxyProtocolConfiguration> protocolConfiguration() const { return settings().protocolConfiguration; }
    void setProtocolConfiguration(std::optional<ProxyProtocolConfiguration> configuration) {
        settings_.update([&](ProxySettings& settings) { settings.protocolConfiguration = std::move(configuration); });
    }

protected:
    void replaceSettings(ProxySettings settings) { settings_.set(std::move(settings)); }

private:
    LockedValue<ProxySettings> settings_;
};

class TransparentProxyManager {
public:
    using LoadAllCompletion =
        std::function<void(std::vector<std::shared_ptr<TransparentProxyConfiguration>>, std::optional<Error>)>;

    virtual ~TransparentProxyManager() = default;

    // Every stored configuration of the app, loaded; an empty list when none is.
    virtual void loadAllFromPreferences(LoadAllCompletion completion) = 0;
    // A new configuration with default fields, stored by its first save.
    virtual std::shared_ptr<TransparentProxyConfiguration> makeConfiguration() = 0;
};

}  // namespace brackenfold::platform::netconfig
