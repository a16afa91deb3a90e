#pragma once

// Fixtures of the map's tests: flows as the filter daemon writes them and a
// country lookup over a fixed table of addresses.

#include <map>
#include <string>

#include "app/services/live/geo.hpp"
#include "app/services/live/live_test_support.hpp"
#include "app/services/review/feed_subscription.hpp"

namespace brackenfold::app::testing {

// Documentation addresses, placed in countries by this table only.
inline const std::map<std::string, std::string, std::less<>> fixtureCountries = {
    {"192.0.2.1", "US"},     {"192.0.2.2", "US"},    {"198.51.100.1", "DE"}, {"198.51.100.2", "DE"},
    {"203.0.113.1", "JP"},   {"203.0.113.9", "BQ"},  {"::ffff:198.51.100.1", "DE"}, {"198.51.100.1|198.51.100.1", "DE"},
};

// A feed the test publishes on by hand.
struct ManualFeed {
    SnapshotHandler handler;
    LiveSnapshot current;

    FeedSubscription subscription() {
        return [this](QObject&, SnapshotHandler next) {
            handler = std::move(next);
            handler(current);
        };
    }
    void publish(std::vector<shared::SharedFlow> flows) {
        current = LiveSnapshot(std::move(flows), {});
        handler(current);
    }
};

inline CountryLookup fixtureLookup(bool available = true) {
    return CountryLookup(available, [](const std::string& address) -> std::optional<std::string> {
        const auto found = fixtureCountries.find(address);
        if (found == fixtureCountries.end()) return std::nullopt;
        return found->second;
    });
}

}  // namespace brackenfold::app::testing
