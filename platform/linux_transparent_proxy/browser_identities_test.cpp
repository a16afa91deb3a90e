// The browsers as this system's code identity names them must count as
// browser families, and programs that merely resemble them must not.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/linux_code_identity/package_database.hpp"
#include "platform/linux_code_identity/sandbox_identity.hpp"
#include "shared/browser_families.hpp"

namespace brackenfold::platform::linux_transparent_proxy {
namespace {

using linux_code_identity::flatpakApplicationId;
using linux_code_identity::packageIdentifier;
using linux_code_identity::snapApplicationId;
using shared::BrowserFamilies;

std::string flatpak(const std::string& id) { return flatpakApplicationId("[Application]\nname=" + id + "\n").value_or(""); }
std::string snap(const std::string& tag) { return snapApplicationId(tag + " (enforce)").value_or(""); }

TEST(BrowserIdentities, TheBrowsersAsThisSystemNamesThemAreBrowsers) {
    const std::vector<std::string> browsers{
        packageIdentifier("chromium", "/usr/lib/chromium/chromium"),
        packageIdentifier("firefox-esr", "/usr/lib/firefox-esr/firefox-esr"),
        packageIdentifier("firefox-esr:amd64", "/usr/lib/firefox-esr/firefox-esr"),
        packageIdentifier("google-chrome-stable", "/opt/google/chrome/chrome"),
        packageIdentifier("brave-browser", "/opt/brave.com/brave/brave"),
        packageIdentifier("microsoft-edge-stable", "/opt/microsoft/msedge/msedge"),
        packageIdentifier("vivaldi-stable", "/opt/vivaldi/vivaldi-bin"),
        packageIdentifier("opera-stable", "/usr/lib/x86_64-linux-gnu/opera/opera"),
        flatpak("org.mozilla.firefox"),
        flatpak("org.chromium.Chromium"),
        flatpak("com.google.Chrome"),
        flatpak("com.brave.Browser"),
        flatpak("com.microsoft.Edge"),
        flatpak("com.vivaldi.Vivaldi"),
        flatpak("com.opera.Opera"),
        snap("snap.firefox.firefox"),
        snap("snap.chromium.chromium"),
        snap("snap.brave.brave"),
        snap("snap.opera.opera"),
        snap("snap.vivaldi.vivaldi"),
    };
    for (const auto& identifier : browsers) EXPECT_TRUE(BrowserFamilies::contains(identifier)) << identifier;
}

// The packages whose programs the daemon knows by their contents are the
// browser packages, so a copy is named as a browser.
TEST(BrowserIdentities, ThePackagesKnownByTheirContentsAreTheBrowsers) {
    const auto packages = BrowserFamilies::debianPackages();
    for (const std::string expected : {"chromium", "firefox-esr", "google-chrome-stable"}) {
        EXPECT_NE(std::ranges::find(packages, expected), packages.end()) << expected;
    }
    for (const auto& package : packages) {
        const auto program = packageIdentifier(package, "/usr/lib/" + package + "/program");
        EXPECT_TRUE(BrowserFamilies::contains(program)) << package;
    }
}

TEST(BrowserIdentities, ProgramsWhoseNamesOnlyBeginLikeABrowsersAreNot) {
    const std::vector<std::string> others{
        // Packages whose names extend a browser package's.
        packageIdentifier("chromium-driver", "/usr/bin/chromedriver"),
        packageIdentifier("chromium-sandbox", "/usr/lib/chromium/chrome-sandbox"),
        packageIdentifier("firefox-esr-l10n-de", "/usr/bin/firefox-esr"),
        // A snap whose name extends a browser snap's.
        snap("snap.firefox-helper.firefox"),
        packageIdentifier("curl", "/usr/bin/curl"),
        // A program no package installed, in a directory named like a browser.
        "local.%2Fusr%2Flib%2Fchromium.chromium",
    };
    for (const auto& identifier : others) EXPECT_FALSE(BrowserFamilies::contains(identifier)) << identifier;
}

}  // namespace
}  // namespace brackenfold::platform::linux_transparent_proxy
