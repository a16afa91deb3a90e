/*
 * Passes lookups on to the catalog and rule code and turns an exception into an empty or default
 * result. The functions are noexcept, so an exception that got past the catch would end the
 * process.
 */
#include "core/ffi/catalog_functions.hpp"

#include "core/catalog/catalog.hpp"
#include "core/rules/family_root.hpp"

namespace nerit {

std::optional<CatalogEntry> catalog_host(std::string host) noexcept {
    try {
        // The namespace qualifier matters: unqualified, the name would find this function and
        // recurse.
        return catalog::catalog_host(host);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<CatalogEntry> catalog_ip(std::string ip) noexcept {
    try {
        return catalog::catalog_ip(ip);
    } catch (...) {
        return std::nullopt;
    }
}

AppIdentity catalog_app_identity(std::string signing_id, SignerEvidence evidence) noexcept {
    try {
        return catalog::catalog_app_identity(signing_id, evidence);
    } catch (...) {
        return AppIdentity{};
    }
}

std::optional<std::string> signature_family_root(std::string signing_id) noexcept {
    try {
        return rules::family_root(signing_id);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace nerit
