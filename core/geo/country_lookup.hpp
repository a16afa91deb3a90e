#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "core/geo/country_database.hpp"

namespace nerit::geo {

// A once-cell holding at most one country database. The first database
// stored stays until the cell is destroyed; a failed load leaves the cell
// empty so that a later call may try again, with the same or another path.
class CountryLookup {
public:
    CountryLookup() = default;
    ~CountryLookup();
    CountryLookup(const CountryLookup&) = delete;
    CountryLookup& operator=(const CountryLookup&) = delete;

    // True when a database is held afterwards. Once one is held the path is
    // not even examined. Two threads racing may both read a file; the first
    // stored wins and both return true.
    bool init(const std::string& db_path);

    // The country code of the address text; nothing before a successful init,
    // for text that is empty, longer than an address can be or not an address,
    // and for addresses the database does not place. Never loads a database.
    std::optional<std::string> lookup(std::string_view ip) const;

private:
    std::atomic<const CountryDatabase*> database_{nullptr};
};

// The process's country lookup: created on first use and never destroyed, so
// that lookups on other threads stay safe while the process exits.
CountryLookup& reader();

}  // namespace nerit::geo
