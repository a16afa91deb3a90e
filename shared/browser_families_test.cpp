/*
 * Pins down the matching rule and the head of the prefix table.
 */
#include "shared/browser_families.hpp"

#include <gtest/gtest.h>

namespace brackenfold::shared {
namespace {

TEST(BrowserFamilies, PlainCaseSensitivePrefixes) {
    EXPECT_TRUE(BrowserFamilies::contains("com.google.Chrome"));
    EXPECT_TRUE(BrowserFamilies::contains("com.google.Chrome.helper.renderer"));
    // Accepted because no boundary is required: "org.mozilla.firefox" ends without a dot, so any
    // longer name that starts this way matches too.
    EXPECT_TRUE(BrowserFamilies::contains("org.mozilla.firefoxdeveloperedition"));
    EXPECT_FALSE(BrowserFamilies::contains("com.apple.Safari"));
    EXPECT_FALSE(BrowserFamilies::contains("Com.Google.Chrome"));
    EXPECT_FALSE(BrowserFamilies::contains(""));
}

// The app and the proxy depend on this order and on these seven leading the list.
TEST(BrowserFamilies, TheSevenFamiliesLeadInTheirFixedOrder) {
    const std::string_view seven[] = {
        "com.brave.Browser",   "com.google.Chrome",       "company.thebrowser.Browser", "com.microsoft.edgemac",
        "com.vivaldi.Vivaldi", "com.operasoftware.Opera", "org.mozilla.firefox",
    };
    // Compares just the first seven entries, so additions further down the table do not break this
    // test, while an insertion among the seven does.
    for (std::size_t i = 0; i < std::size(seven); ++i) EXPECT_EQ(BrowserFamilies::bundlePrefixes[i], seven[i]) << i;
}

}  // namespace
}  // namespace brackenfold::shared
