/*
 * Holds one database behind an atomic pointer, so lookups take no lock. A thread that sees the
 * pointer through an acquire load also sees the fully opened database behind it.
 */
#include "core/geo/country_lookup.hpp"

#include "core/flow/text.hpp"
#include "core/geo/embedded_ipv4.hpp"
#include "core/geo/max_address_length.hpp"

namespace nerit::geo {

// No lookup may still be running on this cell, since a lookup uses the pointer without owning it.
CountryLookup::~CountryLookup() { delete database_.load(std::memory_order_acquire); }

bool CountryLookup::init(const std::string& db_path) {
    if (database_.load(std::memory_order_acquire)) return true;
    std::unique_ptr<CountryDatabase> opened = CountryDatabase::open(db_path);
    if (!opened) return false;
    // The exchange succeeds only while the cell is null; release() then leaves the cell as the
    // sole owner.
    const CountryDatabase* expected = nullptr;
    // On losing a race the stored database stays and ours is dropped.
    if (database_.compare_exchange_strong(expected, opened.get(), std::memory_order_acq_rel)) opened.release();
    return true;
}

std::optional<std::string> CountryLookup::lookup(std::string_view ip) const {
    const CountryDatabase* database = database_.load(std::memory_order_acquire);
    if (!database) return std::nullopt;
    const std::string_view text = flow::trim_white_space(ip);
    if (text.empty() || text.size() > max_address_length) return std::nullopt;
    const auto address = flow::IpAddress::parse(text);
    if (!address) return std::nullopt;
    // A mapped or NAT64 address reaches the IPv4 host it carries.
    return database->country_code(unwrap_embedded_ipv4(*address));
}

CountryLookup& reader() {
    static CountryLookup* const instance = new CountryLookup();
    return *instance;
}

}  // namespace nerit::geo
