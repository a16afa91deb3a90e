#pragma once

// Country questions about remote addresses: whether the country database
// could be loaded, the country of an address with its display name and flag,
// and a representative point of each country for the map.

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/bundle/bundle_info.hpp"

namespace brackenfold::app {

struct Country {
    std::string iso;
    std::string name;
    std::string flag;

    friend bool operator==(const Country&, const Country&) = default;
};

// The country of address texts, each looked up once and remembered (an
// address without a country too) until the memory holds `cacheLimit`
// entries, when it is emptied whole. Safe from any thread; the lock is never
// held while the database is asked.
class CountryLookup {
public:
    static constexpr std::size_t cacheLimit = 4096;
    // The ISO code of an address; absent when it has none.
    using Lookup = std::function<std::optional<std::string>(const std::string&)>;

    CountryLookup(bool available, Lookup lookup);

    bool available() const { return available_; }
    // Absent when the database is unavailable (the memory is not touched
    // then) or the address has no country.
    std::optional<Country> country(std::string_view address) const;
    std::size_t cachedCount() const;

    // Loads the bundle's country database into the core: "dbip-country-lite"
    // of type "mmdb" in "geoip", then at the top of the resources; the first
    // that loads wins. True when one did.
    static bool openDatabase(const platform::bundle::BundleInfo& bundle);

private:
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    using Memory = std::unordered_map<std::string, std::string, KeyHash, std::equal_to<>>;

    // The name and flag of a code, made once per code.
    Country presented(const std::string& code) const;

    const bool available_;
    const Lookup lookup_;
    mutable std::mutex lock_;
    // The empty code stands for "looked up, no country".
    mutable Memory cache_;
    // A few hundred codes at most; never emptied.
    mutable std::unordered_map<std::string, Country> presentations_;
};

class Geo {
public:
    Geo() = delete;

    // The app's lookup over the core's country database, opened from the
    // app's resources on first use (synchronously) and kept for the process.
    static CountryLookup& shared();
    static bool available() { return shared().available(); }
    static std::optional<Country> country(std::string_view address) { return shared().country(address); }

    // The flag emoji of a code: a regional indicator per letter A to Z after
    // upper-casing; any other character gives the input back unchanged.
    static std::string flag(std::string_view iso);
    // The platform's name for the region code; the code itself when it has none.
    static std::string regionName(std::string_view iso);
};

class GeoCentroids {
public:
    GeoCentroids() = delete;

    struct Location {
        double lat = 0;
        double lon = 0;

        friend bool operator==(const Location&, const Location&) = default;
    };

    // Upper-case two-letter code to its point; 213 countries.
    static const std::unordered_map<std::string, Location>& table();
    // The point of a code in any letter case; absent for codes not listed.
    static std::optional<Location> location(std::string_view iso);
};

}  // namespace brackenfold::app
