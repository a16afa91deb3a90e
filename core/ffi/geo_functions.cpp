/*
 * Hands the app's country and address questions to the geo code and answers false or nothing when
 * it throws. Loading and lookup go through the same reader, so a lookup depends on an earlier
 * successful load; the two address functions need no database.
 */
#include "core/ffi/geo_functions.hpp"

#include "core/geo/address_text.hpp"
#include "core/geo/country_lookup.hpp"

namespace nerit {

bool geo_init(std::string db_path) noexcept {
    try {
        return geo::reader().init(db_path);
    } catch (...) {
        return false;
    }
}

std::optional<std::string> geo_lookup(std::string ip) noexcept {
    try {
        return geo::reader().lookup(ip);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> embedded_ipv4_of(std::string ip) noexcept {
    try {
        return geo::embedded_ipv4_of(ip);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> normalized_remote_ip(std::string ip) noexcept {
    try {
        return geo::normalized_remote_ip(ip);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace nerit
