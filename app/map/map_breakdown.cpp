/*
 * Groups flows first by application and then by endpoint, and turns each group into a value with
 * counts, status and a sorted place in its list. country() picks the flows located in one country
 * and hands them to breakdown(), which builds the applications through appOf(), and that builds
 * the endpoints through endpointsOf(). Flows travel as pointers into the caller's data, while the
 * results hold their own strings and numbers.
 */
#include "app/map/map_breakdown.hpp"

#include <algorithm>
#include <tuple>

#include "app/map/map_points.hpp"
#include "app/map/map_texts.hpp"
#include "app/services/live/catalog.hpp"
#include "app/services/live/flow_grouping.hpp"
#include "app/services/live/live_data.hpp"
#include "app/services/live/text_case.hpp"
#include "core/ffi/geo_functions.hpp"

namespace brackenfold::app {
namespace {

using flow_grouping::AppKey;
using flow_grouping::AppKeyHash;
using flow_grouping::EndpointKey;
using flow_grouping::EndpointKeyHash;
using flow_grouping::groupedBy;
using flow_grouping::saturatingAdd;
using shared::SharedFlow;
using Flows = std::span<const SharedFlow* const>;

// `flows` must not be empty, as the first flow supplies the host, address and port for the whole
// group.
MapBreakdown::Endpoint endpointOf(const std::string& appId, const EndpointKey& key, Flows flows) {
    const SharedFlow& first = *flows.front();
    MapBreakdown::Endpoint endpoint;
    endpoint.address = nerit::embedded_ipv4_of(first.ip).value_or(first.ip);
    const auto service = Catalog::service(first.host, endpoint.address);
    // An empty host counts as none. A flow with a host keeps isNamedService false even if the
    // catalog knows the service, and port 0 is never given a service name.
    if (first.host && !first.host->empty()) {
        endpoint.label = *first.host;
    } else if (first.port != 0 && service && service->isRecognized) {
        endpoint.label = service->name;
        endpoint.isNamedService = true;
    } else {
        endpoint.label = endpoint.address;
    }
    endpoint.id = key.id(appId);
    endpoint.port = first.port;
    endpoint.proto = key.proto;
    endpoint.count = static_cast<std::int64_t>(flows.size());
    endpoint.status = worstStatus(flows);
    return endpoint;
}

std::vector<MapBreakdown::Endpoint> endpointsOf(const std::string& appId, Flows flows) {
    const auto groups = groupedBy<EndpointKey, EndpointKeyHash>(flows, EndpointKey::of);
    struct Sorted {
        std::string text;
        MapBreakdown::Endpoint endpoint;
    };
    // The lowercased text is stored beside the endpoint, so it is made once per endpoint and not
    // again in each comparison.
    std::vector<Sorted> sorted;
    sorted.reserve(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        MapBreakdown::Endpoint endpoint = endpointOf(appId, groups.keys[g], groups.group(g));
        // A service sorts by its address, so the list follows hosts and
        // addresses, never the names the catalog gives them.
        std::string text = lowercased(endpoint.isNamedService ? endpoint.address : endpoint.label);
        sorted.push_back({std::move(text), std::move(endpoint)});
    }
    // Equal texts fall back to the address, then the port as a number, so 80 comes before 443,
    // then the protocol.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Sorted& a, const Sorted& b) {
        return std::tie(a.text, a.endpoint.address, a.endpoint.port, a.endpoint.proto) <
               std::tie(b.text, b.endpoint.address, b.endpoint.port, b.endpoint.proto);
    });
    std::vector<MapBreakdown::Endpoint> endpoints;
    endpoints.reserve(sorted.size());
    for (Sorted& entry : sorted) endpoints.push_back(std::move(entry.endpoint));
    return endpoints;
}

MapBreakdown::App appOf(const AppKey& key, Flows flows) {
    const SharedFlow& first = *flows.front();
    MapBreakdown::App app;
    app.signer = first.signingId.value_or(std::string());
    const Catalog::AppInfo info = LiveData::appInfo(first);
    app.name = LiveData::programName(info, first);
    app.id = key.id();
    // A helper without a signing identifier gets no role, because the role line is derived from
    // that identifier.
    if (info.isHelper && !app.signer.empty()) app.role = LiveData::roleLine(app.signer);
    app.status = worstStatus(flows);
    app.count = static_cast<std::int64_t>(flows.size());
    for (const SharedFlow* flow : flows) {
        app.bytesIn = saturatingAdd(app.bytesIn, flow->bytesIn);
        app.bytesOut = saturatingAdd(app.bytesOut, flow->bytesOut);
    }
    // Needs app.id to be set already, since the endpoint ids are built from it.
    app.endpoints = endpointsOf(app.id, flows);
    return app;
}

}  // namespace

std::string MapBreakdown::Country::summaryLine() const {
    std::string line = counted(static_cast<std::int64_t>(apps.size()), "application", "applications") + " · " +
                       counted(count, "connection", "connections");
    // Both totals must be zero for this wording; if just one is, both directions are still
    // printed.
    if (bytesIn == 0 && bytesOut == 0) return line + " · no bytes recorded yet";
    return line + " · " + LiveData::bytes(bytesIn) + " in · " + LiveData::bytes(bytesOut) + " out";
}

std::optional<MapBreakdown::Country> MapBreakdown::country(const std::string& iso,
                                                           const std::vector<SharedFlow>& flows,
                                                           const CountryLookup& countries) {
    // Points into `flows`, which must stay unchanged until breakdown() has returned.
    std::vector<const SharedFlow*> kept;
    for (const SharedFlow& flow : flows) {
        const auto placed = countries.country(flow.ip);
        // A flow that cannot be placed belongs to no country and is left out.
        if (placed && placed->iso == iso) kept.push_back(&flow);
    }
    if (kept.empty()) return std::nullopt;
    return breakdown(iso, Geo::regionName(iso), Geo::flag(iso), kept);
}

MapBreakdown::Country MapBreakdown::breakdown(std::string iso, std::string name, std::string flag,
                                              std::span<const SharedFlow* const> flows) {
    // Filled by position; the three zeros are the count, the bytes in and the bytes out. With no
    // flows the country keeps them and has no applications.
    Country country{std::move(iso), std::move(name), std::move(flag), {}, 0, 0, 0};
    const auto groups = groupedBy<AppKey, AppKeyHash>(flows, AppKey::bySigningIdAsGiven);
    country.apps.reserve(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) country.apps.push_back(appOf(groups.keys[g], groups.group(g)));

    const LocalizedOrder order;
    std::stable_sort(country.apps.begin(), country.apps.end(), [&order](const App& a, const App& b) {
        const int byName = order.compare(a.name, b.name);
        // Different applications can share a display name, so the id settles ties and the order
        // does not depend on how the flows arrived.
        if (byName != 0) return byName < 0;
        return a.id < b.id;
    });

    country.count = static_cast<std::int64_t>(flows.size());
    // Totals are taken from the flows themselves, not added up from the applications.
    for (const SharedFlow* flow : flows) {
        country.bytesIn = saturatingAdd(country.bytesIn, flow->bytesIn);
        country.bytesOut = saturatingAdd(country.bytesOut, flow->bytesOut);
    }
    return country;
}

}  // namespace brackenfold::app
