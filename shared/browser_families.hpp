#pragma once

// The browsers whose port-443 traffic the site-blocking proxy relays and
// inspects. The proxy and the app test membership the same way, so a host
// rule the app calls enforceable is one the proxy enforces.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace brackenfold::shared {

class BrowserFamilies {
public:
    BrowserFamilies() = delete;

    // The seven families by their signing identifiers first, then the same
    // browsers as this system names them: Flatpak application ids, Snap
    // application ids ("io.snapcraft.<snap>.<app>") and the Debian packages
    // that install them ("org.debian.<package>.<program>"). A trailing dot
    // ends a Snap or package name, so that another package whose name merely
    // begins the same (chromium-driver, say) is not taken for the browser.
    static constexpr std::array<std::string_view, 23> bundlePrefixes = {
        "com.brave.Browser",
        "com.google.Chrome",
        "company.thebrowser.Browser",
        "com.microsoft.edgemac",
        "com.vivaldi.Vivaldi",
        "com.operasoftware.Opera",
        "org.mozilla.firefox",
        // Flatpak ids the seven above do not already cover.
        "com.microsoft.Edge",
        "com.opera.Opera",
        "org.chromium.Chromium",
        // Snaps.
        "io.snapcraft.brave.",
        "io.snapcraft.chromium.",
        "io.snapcraft.firefox.",
        "io.snapcraft.opera.",
        "io.snapcraft.vivaldi.",
        // Debian's own packages.
        "org.debian.chromium.",
        "org.debian.firefox-esr.",
        "org.debian.firefox.",
        // The browser makers' Debian packages.
        "org.debian.brave-browser.",
        "org.debian.google-chrome-stable.",
        "org.debian.microsoft-edge-stable.",
        "org.debian.opera-stable.",
        "org.debian.vivaldi-stable.",
    };

    // Whether `identifier` begins with one of the prefixes: plain,
    // case-sensitive text, no component boundary required.
    static bool contains(std::string_view identifier);

    // The Debian packages among the prefixes, by their names: the programs
    // a browser may also be run as a copy of.
    static std::vector<std::string> debianPackages();
};

}  // namespace brackenfold::shared
