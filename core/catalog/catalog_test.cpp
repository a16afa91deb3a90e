/*
 * Checks the application, host and address lookups against the embedded tables themselves, with no
 * fixture tables, so changing a row named here can fail a test. Most tests walk an array of inputs
 * paired with the expected result, and print the input when a check fails. The component-prefix
 * rule is also tested directly, since both helper matching and the family root rest on it.
 */
#include "core/catalog/catalog.hpp"

#include <gtest/gtest.h>

#include <string>

namespace nerit::catalog {
namespace {

TEST(CatalogApp, FindsRowsWithoutRegardToCaseOrSurroundingBlanks) {
    // The last spelling is wrapped in a no-break space and an ideographic space, so trimming has
    // to know Unicode white space and not just ASCII blanks.
    for (const char* id : {"com.apple.Safari", "  COM.APPLE.SAFARI \t", "com.apple.safari", "\u00a0com.apple.Safari\u3000"}) {
        const auto entry = catalog_app(id);
        ASSERT_TRUE(entry) << id;
        EXPECT_EQ(entry->display_name, "Safari") << id;
        EXPECT_EQ(entry->category, Category::Browser);
        EXPECT_FALSE(entry->is_helper) << id;
    }
}

TEST(CatalogApp, HelpersMatchTheirParentAtComponentBoundariesOnly) {
    struct Case {
        const char* id;
        const char* display_name;  // nullptr: nothing found
        bool is_helper;
    };
    // com.apple.unknownd finds nothing because com.apple is barred as a parent; otherwise a row
    // with that key could claim any Apple identifier as its helper.
    const Case cases[] = {
        {"com.brave.Browser.helper", "Brave Browser", true},
        {"com.brave.Browser.helper.Renderer", "Brave Browser", true},
        {"com.brave.BrowserHelper", nullptr, false},
        {"com.apple.dt.Xcode.Helper", "Xcode", true},
        // The longer of two parent keys wins.
        {"com.apple.dt.xcodebuild.worker", "xcodebuild", true},
        {"com.apple.unknownd", nullptr, false},
        {"com.apple", nullptr, false},
        {"com", nullptr, false},
        {"", nullptr, false},
        {"   ", nullptr, false},
        {"com.brave.", nullptr, false},
    };
    for (const auto& c : cases) {
        const auto entry = catalog_app(c.id);
        // A mismatch ends the test here, before the entry is dereferenced; the check below then
        // skips the rows where a miss is expected.
        ASSERT_EQ(entry.has_value(), c.display_name != nullptr) << c.id;
        if (!entry) continue;
        EXPECT_EQ(entry->display_name, c.display_name) << c.id;
        EXPECT_EQ(entry->is_helper, c.is_helper) << c.id;
    }
}

// An identifier equal to the key is no extension of it, hence false; lookup_app handles equality
// by its exact search. The key single is refused because it has no dot.
TEST(ComponentPrefix, NeedsTwoComponentsAndADotRightAfterTheKey) {
    EXPECT_TRUE(is_component_prefix("com.brave.browser", "com.brave.browser.helper"));
    EXPECT_TRUE(is_component_prefix("notion.id", "notion.id.helper"));
    EXPECT_FALSE(is_component_prefix("com.brave.browser", "com.brave.browser"));
    EXPECT_FALSE(is_component_prefix("com.brave.browser", "com.brave.browserhelper"));
    EXPECT_FALSE(is_component_prefix("com.apple", "com.apple.anything"));
    EXPECT_FALSE(is_component_prefix("com", "com.anything"));
    EXPECT_FALSE(is_component_prefix("single", "single.helper"));
    EXPECT_FALSE(is_component_prefix("com.brave.browser", "com.brave"));
}

// The root is cut from the trimmed input, not from the lower-cased copy. For
// com.apple.dt.Xcode.Helper.x the parent key is 18 bytes long, so the first 18 bytes are returned
// and both trailing components go.
TEST(CatalogFamilyRoot, KeepsTheCallersLetterCase) {
    struct Case {
        const char* id;
        std::optional<std::string> root;
    };
    const Case cases[] = {
        {"Com.Brave.Browser.helper", "Com.Brave.Browser"},
        {"com.brave.Browser", "com.brave.Browser"},
        {"  COM.BRAVE.BROWSER  ", "COM.BRAVE.BROWSER"},
        {"com.apple.dt.Xcode.Helper.x", "com.apple.dt.Xcode"},
        {"notion.id.helper", "notion.id"},
        {"org.example.uncatalogued", std::nullopt},
        {"com.apple.unknownd", std::nullopt},
        {"", std::nullopt},
        {" \t ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(catalog_family_root(c.id), c.root) << c.id;
}

TEST(CatalogHost, MatchesSuffixesAtLabelBoundaries) {
    struct Case {
        const char* host;
        const char* display_name;  // nullptr: nothing found
    };
    // The suffix .github.com is 11 bytes, so this label has 242 and the full name exactly 253. One
    // more letter gives 254, which must be refused, while a single trailing dot on the 253-byte
    // name does not count towards the limit.
    const std::string longest(253 - std::string(".github.com").size(), 'a');
    const std::string too_long = longest + "a";
    // One trailing dot is accepted but two are not, and a catalogued name must stand at the end of
    // the host, so github.com.evil.example finds nothing.
    const Case cases[] = {
        {"github.com", "GitHub"},
        {"  WWW.GitHub.COM ", "GitHub"},
        {"github.com.", "GitHub"},
        {"github.com..", nullptr},
        {"notgithub.com", nullptr},
        {"github.com.evil.example", nullptr},
        {"api.github.com", "GitHub API"},          // longer suffix wins over github.com
        {"uploads.api.github.com", "GitHub API"},
        {"push.apple.com", "Apple Push Notification service"},
        {"17.courier.push.apple.com", "Apple Push Notification service"},
        {"www.apple.com", "Apple"},
        {"cdnjs.cloudflare.com", "cdnjs"},
        {"dash.cloudflare.com", "Cloudflare"},
        {"statsig.anthropic.com", "Anthropic Analytics"},
        {"bucket.s3.amazonaws.com", "Amazon S3"},
        {"ec2.amazonaws.com", "Amazon Web Services"},
        {".", nullptr},
        {"", nullptr},
        {"com", nullptr},
    };
    for (const auto& c : cases) {
        const auto entry = catalog_host(c.host);
        ASSERT_EQ(entry.has_value(), c.display_name != nullptr) << c.host;
        if (entry) {
            EXPECT_EQ(entry->display_name, c.display_name) << c.host;
        }
    }
    EXPECT_TRUE(catalog_host(longest + ".github.com"));
    EXPECT_TRUE(catalog_host(longest + ".github.com."));
    EXPECT_FALSE(catalog_host(too_long + ".github.com"));
}

// Compares the whole entry at once; is_helper stays false even though the host is a subdomain,
// unlike an application matched through its parent.
TEST(CatalogHost, GivesTheRowsFieldsAndNeverAHelper) {
    const auto entry = catalog_host("www.google-analytics.com");
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry, (CatalogEntry{"Google Analytics", "Google", Category::Telemetry,
                                    "Web and app usage analytics.", false}));
}

TEST(CatalogIp, NamesLocalAddressesAndListedRanges) {
    struct Case {
        const char* ip;
        const char* display_name;  // nullptr: nothing found
    };
    const Case cases[] = {
        {"10.1.2.3", "Local network"},
        {"172.31.255.255", "Local network"},
        {"172.16.0.0", "Local network"},
        {"192.168.0.1", "Local network"},
        {"169.254.9.9", "Local network"},
        {"127.0.0.1", "Local network"},
        {"0.0.0.0", "Local network"},
        {"255.255.255.255", "Local network"},
        {"::1", "Local network"},
        {"::", "Local network"},
        {"fd12::1", "Local network"},
        {"fc00::1", "Local network"},
        {"fe80::1", "Local network"},
        {"febf::1", "Local network"},
        {"fec0::1", nullptr},
        {"172.32.0.1", nullptr},
        {"172.15.255.255", nullptr},
        {"::ffff:10.0.0.1", nullptr},
        {"::2", nullptr},
        {"17.250.1.1", "Apple"},
        {" 8.8.8.8\t", "Google Public DNS"},
        {"8.8.8.9", nullptr},
        {"1.1.1.1", "Cloudflare DNS"},
        {"2a00:1450:4001::1", "Google"},
        {"2600:190f::1", "Google Cloud"},
        {"2620:0:1b00:ffff::1", "Apple"},
        {"2a01:578:3::1", "Akamai"},
        {"010.1.2.3", nullptr},
        {"8.8.8.8/32", nullptr},
        {"[::1]", nullptr},
        {"fe80::1%en0", nullptr},
        {"example.com", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto entry = catalog_ip(c.ip);
        ASSERT_EQ(entry.has_value(), c.display_name != nullptr) << c.ip;
        if (entry) {
            EXPECT_EQ(entry->display_name, c.display_name) << c.ip;
        }
    }
}

TEST(CatalogIp, LocalEntryIsSyntheticAndOversizedTextFindsNothing) {
    EXPECT_EQ(catalog_ip("10.0.0.1"), (CatalogEntry{"Local network", "", Category::Unknown,
                                                    "Private or loopback address on your local network.", false}));
    // 45 bytes is the longest address text there is.
    const std::string longest = "2a00:1450:4001:0000:0000:0000:255.255.255.255";
    ASSERT_EQ(longest.size(), 45u);
    EXPECT_TRUE(catalog_ip(longest));
    // The padded text is 49 bytes but still passes, because white space is trimmed before the
    // length is checked.
    EXPECT_TRUE(catalog_ip("  " + longest + "  "));
    EXPECT_FALSE(catalog_ip(std::string(46, '1')));
    // Text over 45 bytes is turned away before parsing, so its length costs no parser work.
    EXPECT_FALSE(catalog_ip(std::string(100000, ':')));
}

}  // namespace
}  // namespace nerit::catalog
