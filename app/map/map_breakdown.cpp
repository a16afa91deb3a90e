#include "app/map/map_breakdown.hpp"

#include <algorithm>
#include <limits>
#include <tuple>
#include <unordered_map>

#include "app/map/map_points.hpp"
#include "app/map/map_texts.hpp"
#include "app/services/live/catalog.hpp"
#include "app/services/live/live_data.hpp"
#include "app/services/live/text_case.hpp"
#include "core/ffi/geo_functions.hpp"

namespace brackenfold::app {
namespace {

using shared::SharedFlow;
using Flows = std::vector<const SharedFlow*>;

// Totals past 64 bits come only from forged input; they stop at the top
// instead of wrapping to a small number.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// Ids join texts from outside with "|": escaping it (and the escape) in
// each text keeps two different endpoints from ever sharing an id.
void appendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        if (c == '|' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
}

// Groups in order of first appearance, each keeping the flows' order.
template <class Key, class KeyOf>
std::vector<std::pair<Key, Flows>> groupedBy(std::span<const SharedFlow* const> flows, KeyOf keyOf) {
    std::vector<std::pair<Key, Flows>> groups;
    std::unordered_map<Key, std::size_t> index;
    for (const SharedFlow* flow : flows) {
        auto [found, added] = index.try_emplace(keyOf(*flow), groups.size());
        if (added) groups.emplace_back(found->first, Flows{});
        groups[found->second].second.push_back(flow);
    }
    return groups;
}

struct EndpointKey {
    std::string host;
    std::string ip;
    int port = 0;
    std::string proto;

    friend bool operator==(const EndpointKey&, const EndpointKey&) = default;

    std::string text() const {
        std::string out;
        appendEscaped(out, host);
        out += '|';
        appendEscaped(out, ip);
        out += '|';
        out += std::to_string(port);
        out += '|';
        appendEscaped(out, proto);
        return out;
    }
};

}  // namespace
}  // namespace brackenfold::app

template <>
struct std::hash<brackenfold::app::EndpointKey> {
    std::size_t operator()(const brackenfold::app::EndpointKey& key) const noexcept {
        std::size_t seed = std::hash<std::string>{}(key.host);
        for (const std::size_t part : {std::hash<std::string>{}(key.ip), std::hash<int>{}(key.port),
                                       std::hash<std::string>{}(key.proto)}) {
            seed ^= part + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        }
        return seed;
    }
};

namespace brackenfold::app {
namespace {

constexpr std::string_view unidentifiedPrograms = "Unidentified programs";

MapBreakdown::Endpoint endpointOf(const std::string& appId, const EndpointKey& key, const Flows& flows) {
    const SharedFlow& first = *flows.front();
    MapBreakdown::Endpoint endpoint;
    endpoint.address = nerit::embedded_ipv4_of(first.ip).value_or(first.ip);
    const auto service = Catalog::service(first.host, endpoint.address);
    if (first.host && !first.host->empty()) {
        endpoint.label = *first.host;
    } else if (first.port != 0 && service && service->isRecognized) {
        endpoint.label = service->name;
        endpoint.isNamedService = true;
    } else {
        endpoint.label = endpoint.address;
    }
    endpoint.id = appId + '|' + key.text();
    endpoint.port = first.port;
    endpoint.proto = key.proto;
    endpoint.count = static_cast<std::int64_t>(flows.size());
    endpoint.status = worstStatus(flows);
    return endpoint;
}

std::vector<MapBreakdown::Endpoint> endpointsOf(const std::string& appId, std::span<const SharedFlow* const> flows) {
    const auto groups = groupedBy<EndpointKey>(flows, [](const SharedFlow& flow) {
        return EndpointKey{flow.host.value_or(std::string()), flow.ip, flow.port, uppercased(flow.proto)};
    });
    struct Sorted {
        std::string text;
        MapBreakdown::Endpoint endpoint;
    };
    std::vector<Sorted> sorted;
    sorted.reserve(groups.size());
    for (const auto& [key, group] : groups) {
        MapBreakdown::Endpoint endpoint = endpointOf(appId, key, group);
        // A service sorts by its address, so the list follows hosts and
        // addresses, never the names the catalog gives them.
        std::string text = lowercased(endpoint.isNamedService ? endpoint.address : endpoint.label);
        sorted.push_back({std::move(text), std::move(endpoint)});
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const Sorted& a, const Sorted& b) {
        return std::tie(a.text, a.endpoint.address, a.endpoint.port, a.endpoint.proto) <
               std::tie(b.text, b.endpoint.address, b.endpoint.port, b.endpoint.proto);
    });
    std::vector<MapBreakdown::Endpoint> endpoints;
    endpoints.reserve(sorted.size());
    for (Sorted& entry : sorted) endpoints.push_back(std::move(entry.endpoint));
    return endpoints;
}

MapBreakdown::App appOf(const std::string& key, const Flows& flows) {
    const SharedFlow& first = *flows.front();
    MapBreakdown::App app;
    app.signer = first.signingId.value_or(std::string());
    const Catalog::Signer signer = first.signerEvidenceResolved.value_or(false)
                                       ? Catalog::Signer::resolvedWith(first.teamId, first.appleSigned)
                                       : Catalog::Signer::unresolved();
    const Catalog::AppInfo info = Catalog::appInfo(first.signingId, first.processName, signer);
    app.name = app.signer.empty() && (first.processName.empty() || first.processName == "(unknown)")
                   ? std::string(unidentifiedPrograms)
                   : info.name;
    // Escaped keys never begin with a bare "|", so the group without a key
    // cannot take the id of a program that happens to bear its name.
    if (key.empty()) {
        app.id = "|" + app.name;
    } else {
        appendEscaped(app.id, key);
    }
    if (info.isHelper && !app.signer.empty()) app.role = LiveData::roleLine(app.signer);
    app.status = worstStatus(flows);
    app.count = static_cast<std::int64_t>(flows.size());
    for (const SharedFlow* flow : flows) {
        app.bytesIn = saturatingAdd(app.bytesIn, flow->bytesIn);
        app.bytesOut = saturatingAdd(app.bytesOut, flow->bytesOut);
    }
    app.endpoints = endpointsOf(app.id, flows);
    return app;
}

}  // namespace

std::string MapBreakdown::Country::summaryLine() const {
    std::string line = countedNoun(static_cast<std::int64_t>(apps.size()), "application") + " · " +
                       countedNoun(count, "connection");
    if (bytesIn == 0 && bytesOut == 0) return line + " · no bytes recorded yet";
    return line + " · " + LiveData::bytes(bytesIn) + " in · " + LiveData::bytes(bytesOut) + " out";
}

std::optional<MapBreakdown::Country> MapBreakdown::country(const std::string& iso,
                                                           const std::vector<SharedFlow>& flows,
                                                           const CountryLookup& countries) {
    Flows kept;
    for (const SharedFlow& flow : flows) {
        const auto placed = countries.country(flow.ip);
        if (placed && placed->iso == iso) kept.push_back(&flow);
    }
    if (kept.empty()) return std::nullopt;
    return breakdown(iso, Geo::regionName(iso), Geo::flag(iso), kept);
}

MapBreakdown::Country MapBreakdown::breakdown(std::string iso, std::string name, std::string flag,
                                              std::span<const SharedFlow* const> flows) {
    Country country{std::move(iso), std::move(name), std::move(flag), {}, 0, 0, 0};
    // A flow's empty signing identifier is a key of its own; without one
    // the process name is the key.
    const auto groups = groupedBy<std::string>(
        flows, [](const SharedFlow& flow) { return flow.signingId ? *flow.signingId : flow.processName; });
    country.apps.reserve(groups.size());
    for (const auto& [key, group] : groups) country.apps.push_back(appOf(key, group));

    const LocalizedOrder order;
    std::stable_sort(country.apps.begin(), country.apps.end(), [&order](const App& a, const App& b) {
        const int byName = order.compare(a.name, b.name);
        if (byName != 0) return byName < 0;
        return a.id < b.id;
    });

    country.count = static_cast<std::int64_t>(flows.size());
    for (const SharedFlow* flow : flows) {
        country.bytesIn = saturatingAdd(country.bytesIn, flow->bytesIn);
        country.bytesOut = saturatingAdd(country.bytesOut, flow->bytesOut);
    }
    return country;
}

}  // namespace brackenfold::app
