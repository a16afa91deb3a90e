#pragma once

// The stored fields of the two network configurations: the content filter's
// and the transparent proxy's. Values only; the managers own the behaviour.

#include <optional>
#include <string>

namespace brackenfold::platform::netconfig {

// What the content-filter service is shown.
struct FilterProviderConfiguration {
    bool filterSockets = false;
    bool filterPackets = false;

    friend bool operator==(const FilterProviderConfiguration&, const FilterProviderConfiguration&) = default;
};

struct FilterSettings {
    bool enabled = false;
    std::optional<std::string> localizedDescription;
    std::optional<FilterProviderConfiguration> providerConfiguration;

    friend bool operator==(const FilterSettings&, const FilterSettings&) = default;
};

// Which proxy service the configuration runs.
struct ProxyProtocolConfiguration {
    std::string providerBundleIdentifier;
    std::string serverAddress;

    friend bool operator==(const ProxyProtocolConfiguration&, const ProxyProtocolConfiguration&) = default;
};

struct ProxySettings {
    bool enabled = false;
    std::optional<std::string> localizedDescription;
    std::optional<ProxyProtocolConfiguration> protocolConfiguration;

    friend bool operator==(const ProxySettings&, const ProxySettings&) = default;
};

}  // namespace brackenfold::platform::netconfig
