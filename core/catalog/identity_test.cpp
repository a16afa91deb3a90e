/*
 * Pins how a claimed signing identifier and the evidence about its signer turn into a confidence,
 * an optional entry and a phrase. The tests call catalog_app_identity against the catalog itself,
 * not a table made up here, so changing the signer or name of a row they mention fails them too.
 * Small builders make the evidence, and case tables pair it with the expected outcome.
 */
#include <gtest/gtest.h>

#include "core/catalog/catalog.hpp"

namespace nerit::catalog {
namespace {

constexpr auto Corroborated = IdentityConfidence::Corroborated;
constexpr auto Presumed = IdentityConfidence::Presumed;
constexpr auto Unattested = IdentityConfidence::Unattested;
constexpr auto Unverified = IdentityConfidence::Unverified;
constexpr auto Contradicted = IdentityConfidence::Contradicted;

// The braces fill SignerEvidence by position: team identifier, platform flag, resolved. A new or
// reordered member there changes what these three builders mean.
SignerEvidence unresolved() { return {std::nullopt, std::nullopt, false}; }
SignerEvidence team(std::string id) { return {std::move(id), std::nullopt, true}; }
SignerEvidence platform(std::optional<bool> is_platform_binary) { return {std::nullopt, is_platform_binary, true}; }

struct Case {
    const char* signing_id;
    SignerEvidence evidence;
    IdentityConfidence confidence;
};

// Only these three hand out the catalog's entry; the phrase for the row's
// signer is given whatever the outcome, so a withheld entry can be explained.
bool hands_out_entry(IdentityConfidence confidence) {
    return confidence == Corroborated || confidence == Presumed || confidence == Unattested;
}

// The team must match whole once trimmed and case-folded, so one character too few or too many
// contradicts, and so does an empty team. The last case carries the right team yet stays
// Unverified, because unresolved evidence is turned away before teams are compared.
TEST(AppIdentity, TeamRowsNeedTheirTeam) {
    const Case cases[] = {
        {"com.google.Chrome", team("EQHXZ8M8AV"), Corroborated},
        {"com.google.Chrome", team("eqhxz8m8av"), Corroborated},
        {"com.google.Chrome", team(" EQHXZ8M8AV "), Corroborated},
        {"com.google.Chrome.helper.renderer", team("EQHXZ8M8AV"), Corroborated},
        {"com.google.Chrome", team("KL8N8XSYF4"), Contradicted},
        {"com.google.Chrome", team("EQHXZ8M8A"), Contradicted},
        {"com.google.Chrome", team("EQHXZ8M8AVX"), Contradicted},
        {"com.google.Chrome", team(""), Contradicted},
        {"com.google.Chrome", platform(true), Contradicted},
        {"com.google.Chrome", platform(std::nullopt), Contradicted},
        {"com.google.Chrome", unresolved(), Unverified},
        {"com.google.Chrome", {"EQHXZ8M8AV", std::nullopt, false}, Unverified},
    };
    for (const auto& c : cases) {
        const AppIdentity identity = catalog_app_identity(c.signing_id, c.evidence);
        EXPECT_EQ(identity.confidence, c.confidence) << c.signing_id << " " << c.evidence.team_id.value_or("-");
        EXPECT_EQ(identity.entry.has_value(), hands_out_entry(c.confidence));
        // Holds in the Contradicted and Unverified cases as well, where the entry itself is
        // withheld.
        EXPECT_EQ(identity.expected_signer, "the publisher EQHXZ8M8AV");
    }
}

// A missing platform flag gives Presumed, which still hands out the entry, while an explicit false
// contradicts. A team identifier contradicts even beside a true flag, since it is looked at first.
TEST(AppIdentity, PlatformRowsNeedAPlatformBinaryWithoutTeam) {
    const Case cases[] = {
        {"com.apple.apsd", platform(std::nullopt), Presumed},
        {"com.apple.apsd", platform(true), Corroborated},
        {"com.apple.apsd", platform(false), Contradicted},
        {"com.apple.apsd", {"ABCDE12345", true, true}, Contradicted},
        {"com.apple.apsd", team("ABCDE12345"), Contradicted},
        {"com.apple.apsd", unresolved(), Unverified},
    };
    for (const auto& c : cases) {
        const AppIdentity identity = catalog_app_identity(c.signing_id, c.evidence);
        EXPECT_EQ(identity.confidence, c.confidence);
        EXPECT_EQ(identity.entry.has_value(), hands_out_entry(c.confidence));
        EXPECT_EQ(identity.expected_signer, "a program of the system's packages, matching their checksums");
    }
}

TEST(AppIdentity, UnattestedRowsAreNamedWhateverTheEvidence) {
    // Unresolved evidence belongs in this list: an unattested row is settled before the resolved
    // flag is read.
    for (const SignerEvidence& evidence : {unresolved(), team("ANYTEAM123"), platform(false), platform(true)}) {
        const AppIdentity identity = catalog_app_identity("org.mozilla.firefox", evidence);
        EXPECT_EQ(identity.confidence, Unattested);
        ASSERT_TRUE(identity.entry);
        EXPECT_EQ(identity.entry->display_name, "Firefox");
        EXPECT_EQ(identity.expected_signer, "");
    }
}

TEST(AppIdentity, EchoesTheClaimTrimmedAndLowerCased) {
    const AppIdentity helper = catalog_app_identity("  Com.Google.Chrome.Helper ", team("EQHXZ8M8AV"));
    EXPECT_EQ(helper.claimed_signing_id, "com.google.chrome.helper");
    ASSERT_TRUE(helper.entry);
    EXPECT_TRUE(helper.entry->is_helper);
    EXPECT_EQ(helper.entry->display_name, "Google Chrome");

    // Blank identifiers trim to an empty key, which finds no row, so they end like an unknown one:
    // no entry and no phrase.
    for (const char* id : {"", "   ", "org.example.uncatalogued"}) {
        const AppIdentity identity = catalog_app_identity(id, team("EQHXZ8M8AV"));
        EXPECT_EQ(identity.confidence, IdentityConfidence::NotCataloged) << id;
        EXPECT_FALSE(identity.entry);
        EXPECT_EQ(identity.expected_signer, "");
    }
    EXPECT_EQ(catalog_app_identity("   ", unresolved()).claimed_signing_id, "");
    // The claim is stored before the lookup, so it comes back normalized even when no row matches.
    EXPECT_EQ(catalog_app_identity("Org.Example.X", unresolved()).claimed_signing_id, "org.example.x");
}

}  // namespace
}  // namespace nerit::catalog
