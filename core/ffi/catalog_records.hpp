#pragma once

// The records through which the offline catalog describes applications,
// services and address ranges to the app, and how far a process's claimed
// identity is backed by its code signature.

#include <cstdint>
#include <optional>
#include <string>

namespace nerit {

// The app relies on this order.
enum class Category : std::uint8_t {
    System,
    Browser,
    Communication,
    Productivity,
    DeveloperTools,
    Media,
    Ai,
    SecurityPrivacy,
    CloudInfrastructure,
    ContentDelivery,
    Telemetry,
    Unknown,
};

struct CatalogEntry {
    std::string display_name;  // never empty
    std::string vendor;        // operator of a host or range; may be empty
    Category category = Category::Unknown;
    std::string description;   // may be empty
    // Only an application identifier that extends a catalogued one at a
    // component boundary is a helper.
    bool is_helper = false;

    friend bool operator==(const CatalogEntry&, const CatalogEntry&) = default;
};

enum class IdentityConfidence : std::uint8_t {
    NotCataloged,
    Corroborated,  // the only value that may be shown as a verified identity
    Presumed,
    Unattested,
    Unverified,
    Contradicted,
};

struct SignerEvidence {
    // Absent is a fact (platform, ad-hoc and unsigned code carry none), not a
    // gap; meaningful only when `resolved`.
    std::optional<std::string> team_id;
    std::optional<bool> is_platform_binary;  // absent: not determined
    bool resolved = false;                   // false: no signing identity could be read
};

struct AppIdentity {
    // Present only for Corroborated, Presumed and Unattested.
    std::optional<CatalogEntry> entry;
    IdentityConfidence confidence = IdentityConfidence::NotCataloged;
    std::string claimed_signing_id;  // trimmed and lower-cased
    // Why a withheld entry was withheld; empty without an expected signer.
    std::string expected_signer;

    friend bool operator==(const AppIdentity&, const AppIdentity&) = default;
};

}  // namespace nerit
