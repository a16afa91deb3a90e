#pragma once

// The offline catalog as the app calls it. Every function may be called from
// any thread and never fails: a fault inside becomes the neutral answer.

#include <optional>
#include <string>

#include "core/ffi/catalog_records.hpp"

namespace nerit {

std::optional<CatalogEntry> catalog_host(std::string host) noexcept;

// Consult only after a host lookup missed or when the flow has no host.
std::optional<CatalogEntry> catalog_ip(std::string ip) noexcept;

// The identity-checked application lookup through which the app names the
// applications of its live views.
AppIdentity catalog_app_identity(std::string signing_id, SignerEvidence evidence) noexcept;

// The family root a SignatureFamily rule for this identifier would carry.
// The app derives every family root it offers from here, so that the family a
// button promises is the family the matcher enforces.
std::optional<std::string> signature_family_root(std::string signing_id) noexcept;

}  // namespace nerit
