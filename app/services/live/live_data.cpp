#include "app/services/live/live_data.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <tuple>

#include "app/services/live/app_icon_identity.hpp"
#include "app/services/live/flow_grouping.hpp"
#include "app/services/live/geo.hpp"
#include "app/services/live/text_case.hpp"
#include "app/services/live/theme_palette.hpp"
#include "core/ffi/catalog_functions.hpp"
#include "core/ffi/geo_functions.hpp"

namespace brackenfold::app {
namespace {

using shared::SharedFlow;
using flow_grouping::AppKey;
using flow_grouping::AppKeyHash;
using flow_grouping::EndpointKey;
using flow_grouping::EndpointKeyHash;
using flow_grouping::groupedBy;
using flow_grouping::saturatingAdd;

constexpr std::string_view unidentifiedPrograms = "Unidentified programs";
// What the filter calls a process it found no identity for.
constexpr std::string_view unnamedProcess = "(unknown)";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::int64_t nowUnixMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

FlowVM endpointRow(std::string_view appId, const EndpointKey& key, std::span<const SharedFlow* const> flows,
                   const FlowIds& sniResolvedFlowIDs) {
    const SharedFlow& first = *flows.front();
    FlowVM row;
    // Only an IPv6 address can carry an IPv4 one; the core need not parse the rest.
    row.ip = first.ip.find(':') == std::string::npos ? first.ip : nerit::embedded_ipv4_of(first.ip).value_or(first.ip);
    const Catalog::ServiceMatch service = Catalog::match(CatalogLookups::shared(), first.host, row.ip);

    row.id = key.id(appId);
    row.host = first.host.value_or(row.ip);
    row.hostname = first.host;
    row.rawIP = first.ip;
    row.hostFromSNI = sniResolvedFlowIDs.contains(first.id);
    row.port = first.port;
    row.proto = key.proto;
    if (auto country = Geo::country(first.ip)) {
        row.geo = std::move(country->flag);
        row.geoName = std::move(country->name);
    }

    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    FlowStatus worst = FlowStatus::closed;
    row.lastSeenMs = first.lastSeenMs;
    for (const SharedFlow* flow : flows) {
        const FlowStatus status = LiveData::status(flow->state);
        worst = worseStatus(worst, status);
        if (status == FlowStatus::deny) ++row.deniedCount;
        bytesIn = saturatingAdd(bytesIn, flow->bytesIn);
        bytesOut = saturatingAdd(bytesOut, flow->bytesOut);
        row.lastSeenMs = std::max(row.lastSeenMs, flow->lastSeenMs);
    }
    row.status = worst;
    if (worst == FlowStatus::deny) row.tag = "Blocked";
    row.bytesDown = LiveData::bytes(bytesIn);
    row.bytesUp = LiveData::bytes(bytesOut);
    row.count = static_cast<int>(flows.size());

    if (service.entry) {
        row.serviceName = service.entry->display_name;
    } else if (service.unknownHostName) {
        row.serviceName = *service.unknownHostName;
    } else {
        row.serviceName = first.host.value_or(row.ip);
    }
    // A port of 0 is no real endpoint: it gets a name but no claim about it.
    if (first.port != 0 && service.entry) {
        row.serviceRecognized = true;
        if (!service.entry->description.empty()) row.serviceDescription = service.entry->description;
        row.endpointTag = Catalog::tagLabel(service.entry->category);
    }
    return row;
}

// The evidence of its identity a flow carries.
Catalog::Signer signerOf(const SharedFlow& flow) {
    return flow.signerEvidenceResolved.value_or(false) ? Catalog::Signer::resolvedWith(flow.teamId, flow.appleSigned)
                                                       : Catalog::Signer::unresolved();
}

AppGroupVM groupRow(const AppKey& key, std::span<const SharedFlow* const> flows, const AppDecisions& decisions,
                    const FlowIds& sniResolvedFlowIDs) {
    const SharedFlow& first = *flows.front();
    const std::string sid = key.isSigned ? std::string(key.text) : std::string();
    const Catalog::Signer signer = signerOf(first);
    const Catalog::AppInfo info = LiveData::appInfo(first);

    AppGroupVM group;
    group.name = LiveData::programName(info, first);
    group.id = key.id();
    group.monogram = group.name.empty() ? "?" : firstCharacterOnlyUppercased(group.name);
    const std::string colorKey = sid.empty() ? group.name : AppIconIdentity::familyRoot(sid);
    group.tint = theme::monogramPalette[static_cast<std::size_t>(
        AppIconIdentity::colorIndex(colorKey, static_cast<int>(theme::monogramPalette.size())))];
    if (!sid.empty()) group.iconIdentity = AppIconIdentity::familyRoot(sid);
    group.signer = sid;
    group.bundleId = sid;
    group.isSigned = !sid.empty();
    group.identityVerified = info.confidence == nerit::IdentityConfidence::Corroborated;
    group.identityNote = info.identityNote();
    if (!sid.empty()) {
        group.familyRoot = nerit::signature_family_root(sid);
        if (const StoredRule* deciding = decisions.decidingRule(sid)) group.decision = deciding->allow;
    }
    group.section = LiveData::section(info, sid, signer.resolved && signer.appleSigned.value_or(false));
    group.categoryLabel = std::string(label(group.section));
    group.vendor = info.vendor;
    if (info.isHelper) {
        group.roleLine = LiveData::roleLine(sid);
    } else {
        group.appDescription = info.description;
    }
    group.isRecognized = info.isRecognized;
    group.flows = LiveData::endpoints(flows, group.id, sniResolvedFlowIDs);

    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    for (const SharedFlow* flow : flows) {
        bytesIn = saturatingAdd(bytesIn, flow->bytesIn);
        bytesOut = saturatingAdd(bytesOut, flow->bytesOut);
    }
    group.downTotal = LiveData::bytes(bytesIn);
    group.upTotal = LiveData::bytes(bytesOut);
    return group;
}

}  // namespace

LiveData::EndpointOrder LiveData::EndpointOrder::of(const FlowVM& row) {
    return {lowercased(row.host), row.ip, row.port, row.proto};
}

bool operator<(const LiveData::EndpointOrder& a, const LiveData::EndpointOrder& b) {
    return std::tie(a.host, a.ip, a.port, a.proto) < std::tie(b.host, b.ip, b.port, b.proto);
}

std::vector<AppGroupVM> LiveData::groups(const std::vector<SharedFlow>& flows, const AppDecisions& decisions,
                                         const FlowIds& sniResolvedFlowIDs) {
    std::vector<const SharedFlow*> all;
    all.reserve(flows.size());
    for (const auto& flow : flows) all.push_back(&flow);
    const auto grouped = groupedBy<AppKey, AppKeyHash>(all, AppKey::of);

    std::vector<AppGroupVM> groups;
    groups.reserve(grouped.keys.size());
    for (std::size_t g = 0; g < grouped.keys.size(); ++g) {
        groups.push_back(groupRow(grouped.keys[g], grouped.group(g), decisions, sniResolvedFlowIDs));
    }

    const LocalizedOrder order;
    std::stable_sort(groups.begin(), groups.end(), [&order](const AppGroupVM& a, const AppGroupVM& b) {
        const int byName = order.compare(a.name, b.name);
        if (byName != 0) return byName < 0;
        return a.id < b.id;
    });
    return groups;
}

std::vector<FlowVM> LiveData::endpoints(std::span<const SharedFlow* const> flows, std::string_view appId,
                                        const FlowIds& sniResolvedFlowIDs) {
    const auto grouped = groupedBy<EndpointKey, EndpointKeyHash>(flows, EndpointKey::of);
    const std::size_t count = grouped.keys.size();
    std::vector<FlowVM> rows;
    rows.reserve(count);
    std::vector<EndpointOrder> keys;
    keys.reserve(count);
    for (std::size_t g = 0; g < count; ++g) {
        rows.push_back(endpointRow(appId, grouped.keys[g], grouped.group(g), sniResolvedFlowIDs));
        keys.push_back(EndpointOrder::of(rows.back()));
    }
    // Sorting positions moves each row once, into its place, instead of at
    // every step of the sort.
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<FlowVM> sorted;
    sorted.reserve(count);
    for (const std::size_t index : order) sorted.push_back(std::move(rows[index]));
    return sorted;
}

Catalog::AppInfo LiveData::appInfo(const SharedFlow& flow) {
    return Catalog::appInfo(flow.signingId, flow.processName, signerOf(flow));
}

std::string LiveData::programName(const Catalog::AppInfo& info, const SharedFlow& flow) {
    const bool identified = flow.signingId && !flow.signingId->empty();
    if (!identified && (flow.processName.empty() || flow.processName == unnamedProcess)) {
        return std::string(unidentifiedPrograms);
    }
    return info.name;
}

MonitorSection LiveData::section(const Catalog::AppInfo& info, std::string_view signingId, bool distributionChecked) {
    if (info.isRecognized) {
        switch (info.category) {
            case nerit::Category::System:
                return MonitorSection::systemMacOS;
            case nerit::Category::Browser:
                return MonitorSection::browsers;
            case nerit::Category::Communication:
                return MonitorSection::communication;
            case nerit::Category::Productivity:
                return MonitorSection::productivity;
            case nerit::Category::DeveloperTools:
                return MonitorSection::developerTools;
            case nerit::Category::Media:
                return MonitorSection::media;
            case nerit::Category::Ai:
                return MonitorSection::ai;
            case nerit::Category::SecurityPrivacy:
                return MonitorSection::securityPrivacy;
            default:
                break;
        }
    }
    if (signingId.empty()) return MonitorSection::unsignedPrograms;
    if (distributionChecked) return MonitorSection::systemMacOS;
    return MonitorSection::otherApplications;
}

FlowStatus LiveData::status(std::string_view state) {
    // Called for every flow of every refresh: ASCII states, the usual case,
    // are matched in place without a lower-cased copy.
    const bool ascii =
        std::all_of(state.begin(), state.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const std::string lowered = ascii ? std::string() : lowercased(state);
    const std::string_view text = ascii ? state : std::string_view(lowered);
    const auto has = [text](std::string_view part) {
        return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
                   return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
               }) != text.end();
    };
    if (has("den") || has("block") || has("drop")) return FlowStatus::deny;
    if (has("prompt") || has("pend") || has("await")) return FlowStatus::pending;
    if (has("clos")) return FlowStatus::closed;
    return FlowStatus::allow;
}

std::string LiveData::bytes(std::uint64_t count) {
    if (count == 0) return "—";
    if (count < 1024) return std::to_string(count) + " B";
    static constexpr std::string_view units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(count) / 1024.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    // to_chars ignores the C locale, which Qt sets from the environment: the
    // separator stays ".".
    char digits[64];
    const auto written = std::to_chars(std::begin(digits), std::end(digits), value, std::chars_format::fixed, 1);
    return std::string(digits, written.ptr) + " " + std::string(units[unit]);
}

std::string LiveData::roleLine(std::string_view identifier) {
    const std::string lower = lowercased(identifier);
    if (contains(lower, "gpu")) return "GPU process";
    if (contains(lower, "renderer")) return "Renderer";
    if (contains(lower, "network")) return "Network process";
    if (contains(lower, "utility")) return "Utility process";
    if (contains(lower, "plugin")) return "Plugin";
    return "Helper";
}

int LiveData::openCount(const std::vector<SharedFlow>& flows) {
    return static_cast<int>(std::count_if(flows.begin(), flows.end(), [](const SharedFlow& flow) {
        const FlowStatus status = LiveData::status(flow.state);
        return status == FlowStatus::allow || status == FlowStatus::pending;
    }));
}

int LiveData::deniedCount(const std::vector<SharedFlow>& flows) {
    return static_cast<int>(std::count_if(flows.begin(), flows.end(), [](const SharedFlow& flow) {
        return LiveData::status(flow.state) == FlowStatus::deny;
    }));
}

bool LiveData::isFresh(const std::vector<SharedFlow>& flows, std::int64_t withinSeconds) {
    return isFresh(flows, withinSeconds, nowUnixMs());
}

bool LiveData::isFresh(const std::vector<SharedFlow>& flows, std::int64_t withinSeconds, std::int64_t nowMs) {
    if (flows.empty()) return false;
    std::int64_t newest = flows.front().lastSeenMs;
    for (const auto& flow : flows) newest = std::max(newest, flow.lastSeenMs);
    std::int64_t age = 0;
    std::int64_t window = 0;
    if (__builtin_mul_overflow(withinSeconds, std::int64_t{1000}, &window)) return withinSeconds > 0;
    if (__builtin_sub_overflow(nowMs, newest, &age)) return newest > nowMs;
    return age < window;
}

}  // namespace brackenfold::app
