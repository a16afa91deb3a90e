#pragma once

// The browsers whose port-443 traffic the site-blocking proxy relays and
// inspects. The proxy and the app test membership the same way, so a host
// rule the app calls enforceable is one the proxy enforces.

#include <array>
#include <string_view>

namespace brackenfold::app {

class BrowserFamilies {
public:
    BrowserFamilies() = delete;

    static constexpr std::array<std::string_view, 7> bundlePrefixes = {
        "com.brave.Browser",   "com.google.Chrome",       "company.thebrowser.Browser", "com.microsoft.edgemac",
        "com.vivaldi.Vivaldi", "com.operasoftware.Opera", "org.mozilla.firefox",
    };

    // Whether `identifier` begins with one of the prefixes: plain,
    // case-sensitive text, no component boundary required.
    static bool contains(std::string_view identifier);
};

}  // namespace brackenfold::app
