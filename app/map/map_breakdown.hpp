#pragma once

// One country of the live snapshot broken down: the applications that
// reach it and, under each, the endpoints they reached there, with counts,
// byte totals and worst statuses, sorted, and a one-line summary. Values
// and pure functions; safe from any thread (the country and catalog
// memories they read through are locked).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/services/live/flow_status.hpp"
#include "app/services/live/geo.hpp"
#include "shared/shared_flow.hpp"

namespace brackenfold::app {

class MapBreakdown {
public:
    MapBreakdown() = delete;

    struct Selection {
        std::optional<std::string> iso;

        friend bool operator==(const Selection&, const Selection&) = default;
    };

    struct Endpoint {
        // Unique within the country: the application's id and the endpoint's
        // host, address, port and protocol.
        std::string id;
        // The host, else a service the catalog recognises, else the address.
        std::string label;
        bool isNamedService = false;
        // An IPv4 address carried in an IPv6 one is shown unwrapped.
        std::string address;
        int port = 0;
        std::string proto;
        std::int64_t count = 0;
        FlowStatus status = FlowStatus::closed;

        friend bool operator==(const Endpoint&, const Endpoint&) = default;
    };

    struct App {
        // Unique within the country, also for the group of flows whose
        // signing identifier is empty: names are for display only.
        std::string id;
        std::string name;
        std::optional<std::string> role;
        // Empty when the flows carry no signing identifier.
        std::string signer;
        FlowStatus status = FlowStatus::closed;
        std::int64_t count = 0;
        std::uint64_t bytesIn = 0;
        std::uint64_t bytesOut = 0;
        std::vector<Endpoint> endpoints;

        friend bool operator==(const App&, const App&) = default;
    };

    struct Country {
        std::string iso;
        std::string name;
        std::string flag;
        std::vector<App> apps;
        std::int64_t count = 0;
        std::uint64_t bytesIn = 0;
        std::uint64_t bytesOut = 0;

        // "2 applications · 5 connections · — in · 2.0 KB out".
        std::string summaryLine() const;

        friend bool operator==(const Country&, const Country&) = default;
    };

    // The flows placed in `iso` by `countries`; absent when none is.
    static std::optional<Country> country(const std::string& iso, const std::vector<shared::SharedFlow>& flows,
                                          const CountryLookup& countries);
    // The given flows, all taken as the country's.
    static Country breakdown(std::string iso, std::string name, std::string flag,
                             std::span<const shared::SharedFlow* const> flows);
};

}  // namespace brackenfold::app
