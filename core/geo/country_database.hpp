#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/flow/ip_address.hpp"

struct MMDB_s;

namespace nerit::geo {

// An opened country database in the MaxMind DB format. The whole file is
// copied into memory first, so a lookup never touches the file again and a
// file replaced or rewritten in place later cannot change or fault the
// lookups of this process.
class CountryDatabase {
public:
    // Nothing for a missing, unreadable or non-regular file, or one that is
    // not a MaxMind DB.
    static std::unique_ptr<CountryDatabase> open(const std::string& path);

    ~CountryDatabase();
    CountryDatabase(const CountryDatabase&) = delete;
    CountryDatabase& operator=(const CountryDatabase&) = delete;

    // The ISO 3166-1 alpha-2 code of `country.iso_code` in the record of the
    // address; nothing when the address has no record, the record has no such
    // text, or the record does not decode. Safe to call from several threads.
    std::optional<std::string> country_code(const flow::IpAddress& address) const;

private:
    explicit CountryDatabase(std::unique_ptr<MMDB_s> database);

    std::unique_ptr<MMDB_s> database_;
};

}  // namespace nerit::geo
