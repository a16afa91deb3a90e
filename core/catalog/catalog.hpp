#pragma once

// The offline catalog: which application a signing identifier belongs to,
// which service a host or address belongs to, and how far a process's claimed
// identity is backed by its signer. Built once per process from the embedded
// tables and immutable afterwards, so every lookup may run on any thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/catalog/entry.hpp"
#include "core/catalog/ip_cidr.hpp"
#include "core/ffi/catalog_records.hpp"

namespace nerit::catalog {

// Lets the application map be probed with a string_view, without a copy.
struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

struct Catalog {
    // By lower-cased signing identifier.
    std::unordered_map<std::string, Entry, KeyHash, std::equal_to<>> apps;
    std::vector<std::string> app_keys;            // every app row's key, in table order
    std::vector<std::pair<std::string, Entry>> hosts;  // lower-cased domain suffix, table order
    std::vector<std::pair<IpCidr, Entry>> ips;         // table order decides overlaps
};

// Builds a catalog from table texts; a later app row with the same key
// replaces the earlier entry, and address rows whose range does not parse are
// dropped.
Catalog build_catalog(std::string_view app_table, std::string_view host_table, std::string_view ip_table);

// The process's catalog from the embedded tables, built on first call.
const Catalog& catalog();

struct AppMatch {
    const Entry* entry;
    bool is_helper;  // matched a parent row by component prefix
};

// `key` must already be trimmed and lower-cased.
std::optional<AppMatch> lookup_app(std::string_view key);

// True when `id` extends `key` at a component boundary. "com" and
// "com.apple" never count as parents: they would make every identifier of a
// vendor namespace a helper of one application.
bool is_component_prefix(std::string_view key, std::string_view id);

// The application row of a signing identifier, without any signer check.
std::optional<CatalogEntry> catalog_app(std::string_view signing_id);

// The service of a host name, matched by domain suffix at label boundaries;
// the longest matching suffix wins.
std::optional<CatalogEntry> catalog_host(std::string_view host);

// The operator of a bare address: consult only after a host lookup missed or
// when the flow has no host. Private, loopback and link-local addresses give
// the synthetic "Local network" entry.
std::optional<CatalogEntry> catalog_ip(std::string_view ip);

// The leading part of the identifier, in its own letter case, that a
// catalogued application identifier equals or is a component prefix of.
std::optional<std::string> catalog_family_root(std::string_view signing_id);

// The application row of a signing identifier, handed out only when the
// signer evidence does not contradict the row's expected signer.
AppIdentity catalog_app_identity(std::string_view signing_id, const SignerEvidence& evidence);

}  // namespace nerit::catalog
