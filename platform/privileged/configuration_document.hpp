#pragma once

// The file that keeps the saved filter and proxy configurations:
//
//   {
//     "filter": {"enabled": true, "localizedDescription": "Brackenfold",
//                "providerConfiguration": {"filterSockets": true, "filterPackets": false}},
//     "transparentProxy": {"enabled": true, "localizedDescription": "...",
//                          "protocolConfiguration": {"providerBundleIdentifier": "...", "serverAddress": "..."}}
//   }
//
// A configuration that was never saved is absent; so are optional fields that
// are not set. Only the root helper writes the file; everyone may read it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/netconfig/settings.hpp"

namespace brackenfold::platform::privileged {

struct ConfigurationDocument {
    std::optional<netconfig::FilterSettings> filter;
    std::optional<netconfig::ProxySettings> transparentProxy;

    friend bool operator==(const ConfigurationDocument&, const ConfigurationDocument&) = default;
};

// Absent when `text` is not such a document (members of the wrong type
// included); members it does not know are ignored.
std::optional<ConfigurationDocument> parseConfigurationDocument(std::string_view text);

std::string serializeConfigurationDocument(const ConfigurationDocument& document);

// The document stored at `file`: an empty one when there is no such file (no
// configuration was ever saved); absent when the file is there but cannot be
// read or is not a document.
std::optional<ConfigurationDocument> readConfigurationDocument(const std::filesystem::path& file);

}  // namespace brackenfold::platform::privileged
