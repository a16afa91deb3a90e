/*
 * Finds the country of an address and gives its code a name and a flag. An answer passes through
 * two memories, address to code and code to finished Country, and only a miss goes on to the
 * lookup function or to Geo. One lock guards both and is released before either is called, so
 * threads that miss together may do the same work twice.
 */
#include "app/services/live/geo.hpp"

#include <QLocale>
#include <QString>

#include "app/services/live/text_case.hpp"
#include "core/ffi/geo_functions.hpp"

namespace brackenfold::app {
namespace {

constexpr std::string_view databaseName = "dbip-country-lite";
constexpr std::string_view databaseExtension = "mmdb";
constexpr std::string_view databaseFolder = "geoip";

// Writes a code point as UTF-8, six bits in each trailing byte: U+1F1E6 becomes F0 9F 87 A6.
void appendUtf8(std::string& out, char32_t point) {
    // Regional indicators are four-byte sequences.
    out.push_back(static_cast<char>(0xF0 | (point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
}

}  // namespace

CountryLookup::CountryLookup(bool available, Lookup lookup) : available_(available), lookup_(std::move(lookup)) {}

std::optional<Country> CountryLookup::country(std::string_view address) const {
    if (!available_) return std::nullopt;
    std::optional<std::string> code;
    {
        // The usual case, a remembered address of a known country, takes the lock once.
        const std::lock_guard guard(lock_);
        if (const auto found = cache_.find(address); found != cache_.end()) {
            if (found->second.empty()) return std::nullopt;
            if (const auto shown = presentations_.find(found->second); shown != presentations_.end()) {
                return shown->second;
            }
            // Reached when the code is stored but its presentation is not yet, as between the two
            // steps of another thread's first lookup.
            code = found->second;
        }
    }
    if (!code) {
        std::string key(address);
        // The empty text turns "no country" into an answer that can be stored, so the address is
        // not asked about again.
        code = lookup_(key).value_or(std::string());
        const std::lock_guard guard(lock_);
        // Clearing comes before storing, so the newest address survives: 4096 entries become 1.
        if (cache_.size() >= cacheLimit) cache_.clear();
        cache_.insert_or_assign(std::move(key), *code);
    }
    if (code->empty()) return std::nullopt;
    return presented(*code);
}

Country CountryLookup::presented(const std::string& code) const {
    Country country{code, Geo::regionName(code), Geo::flag(code)};
    const std::lock_guard guard(lock_);
    presentations_.insert_or_assign(code, country);
    return country;
}

std::size_t CountryLookup::cachedCount() const {
    const std::lock_guard guard(lock_);
    return cache_.size();
}

bool CountryLookup::openDatabase(const platform::bundle::BundleInfo& bundle) {
    // The empty folder name stands for the top of the resources.
    for (const std::string_view folder : {databaseFolder, std::string_view()}) {
        const auto path = bundle.resource(databaseName, databaseExtension, folder);
        // A copy that exists but does not load does not end the search.
        if (path && nerit::geo_init(path->string())) return true;
    }
    return false;
}

CountryLookup& Geo::shared() {
    // A function-local static is initialized once, so the database is opened by the first caller
    // while other threads wait here.
    static CountryLookup lookup(CountryLookup::openDatabase(platform::bundle::mainBundle()),
                                [](const std::string& address) { return nerit::geo_lookup(address); });
    return lookup;
}

std::string Geo::flag(std::string_view iso) {
    std::string out;
    for (const char c : uppercased(iso)) {
        // Drops the letters already converted: "u1" comes back as "u1", not as an indicator
        // followed by a digit.
        if (c < 'A' || c > 'Z') return std::string(iso);
        appendUtf8(out, U'\U0001F1E6' + static_cast<char32_t>(c - 'A'));
    }
    if (out.empty()) return std::string(iso);
    return out;
}

std::string Geo::regionName(std::string_view iso) {
    const QString code = QString::fromUtf8(iso.data(), static_cast<qsizetype>(iso.size()));
    const QLocale::Territory territory = QLocale::codeToTerritory(code);
    // Qt answers AnyTerritory for a code it does not know.
    if (territory == QLocale::AnyTerritory) return std::string(iso);
    return QLocale::territoryToString(territory).toStdString();
}

}  // namespace brackenfold::app
