#pragma once

#include <string>
#include <variant>

#include "core/ffi/catalog_records.hpp"

namespace nerit::catalog {

// Whose signature an application row expects on the code that claims its
// signing identifier.
namespace expected_signer {
// The operating system vendor, as a platform binary without a team identifier.
struct ApplePlatform {
    friend bool operator==(const ApplePlatform&, const ApplePlatform&) = default;
};
struct Team {
    std::string team_id;  // upper case
    friend bool operator==(const Team&, const Team&) = default;
};
// The catalog names the program without vouching for its signer.
struct Unattested {
    friend bool operator==(const Unattested&, const Unattested&) = default;
};
}  // namespace expected_signer

using ExpectedSigner =
    std::variant<expected_signer::ApplePlatform, expected_signer::Team, expected_signer::Unattested>;

// One table row. Host and address rows carry Unattested, which nothing reads.
struct Entry {
    std::string display_name;
    std::string vendor;
    std::string description;
    ExpectedSigner expects = expected_signer::Unattested{};
    Category category = Category::Unknown;

    CatalogEntry to_ffi(bool is_helper) const {
        return CatalogEntry{display_name, vendor, category, description, is_helper};
    }

    friend bool operator==(const Entry&, const Entry&) = default;
};

}  // namespace nerit::catalog
