/*
 * Checks that the catalog functions offered to the app pass arguments and results through
 * unchanged, using a few known entries and inputs that match nothing.
 */
#include "core/ffi/catalog_functions.hpp"

#include <gtest/gtest.h>

namespace nerit {
namespace {

TEST(CatalogFacade, ForwardsTheLookups) {
    const auto host = catalog_host("API.GitHub.com.");
    ASSERT_TRUE(host);
    EXPECT_EQ(host->display_name, "GitHub API");
    EXPECT_EQ(host->category, Category::DeveloperTools);

    const auto ip = catalog_ip(" 9.9.9.9 ");
    ASSERT_TRUE(ip);
    EXPECT_EQ(ip->display_name, "Quad9 DNS");
    EXPECT_FALSE(catalog_ip("[::1]"));
    // A DNS name has at most 253 characters, so 300 yields no entry.
    EXPECT_FALSE(catalog_host(std::string(300, 'a')));

    // The evidence reads: this team, not a platform binary, signature resolved.
    const AppIdentity chrome = catalog_app_identity("com.google.Chrome", {"EQHXZ8M8AV", false, true});
    EXPECT_EQ(chrome.confidence, IdentityConfidence::Corroborated);
    ASSERT_TRUE(chrome.entry);
    EXPECT_EQ(chrome.entry->display_name, "Google Chrome");
    EXPECT_EQ(catalog_app_identity("", {}), (AppIdentity{std::nullopt, IdentityConfidence::NotCataloged, "", ""}));
}

TEST(CatalogFacade, SignatureFamilyRootIsTheRulesFamilyRoot) {
    // Surrounding blanks and the helper component are both dropped.
    EXPECT_EQ(signature_family_root(" com.brave.Browser.helper "), "com.brave.Browser");
    EXPECT_EQ(signature_family_root("org.example.tool"), "org.example.tool");
    // Two components are too few for a family root here.
    EXPECT_EQ(signature_family_root("org.example"), std::nullopt);
}

}  // namespace
}  // namespace nerit
