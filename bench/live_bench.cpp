// The app's live view at its largest: every 2 s the feed decodes flows.json
// and the monitor rebuilds its application and endpoint rows. Target: under
// 20 ms for 10,000 flows on one core.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/services/live/feed_files.hpp"
#include "app/services/live/live_data.hpp"
#include "app/services/live/live_snapshot.hpp"
#include "shared/shared_flow.hpp"

namespace {

using namespace brackenfold;
using shared::SharedFlow;

// The country database of the source tree, as the app finds its resources.
const bool resourcesInSourceTree = [] {
    ::setenv("BRACKENFOLD_DATA_DIR", BRACKENFOLD_SOURCE_DIR, 0);
    return true;
}();

// The `i`th of `distinct` remote addresses.
std::string address(int i, int distinct) {
    const int n = i % distinct;
    return std::to_string(1 + n % 220) + "." + std::to_string(n / 256 % 256) + "." + std::to_string(n % 256) + ".7";
}

// A busy machine: about 150 applications (browsers with helpers, catalogued
// apps, unknown and unsigned programs), most flows to named hosts, some to
// bare public addresses, one in eleven denied. Every flow has an address of
// its own unless `distinctAddresses` is smaller.
std::vector<SharedFlow> liveFlows(int count, int distinctAddresses = 0) {
    if (distinctAddresses <= 0) distinctAddresses = count;
    static const std::vector<std::string> catalogued = {
        "com.google.Chrome",    "com.google.Chrome.helper.renderer",
        "org.mozilla.firefox",  "com.tinyspeck.slackmacgap",
        "com.microsoft.VSCode", "com.apple.apsd",
        "us.zoom.xos",          "com.openai.chat",
    };
    static const std::vector<std::string> hosts = {
        "www.gstatic.com", "api.github.com",           "tracker.example.co.uk", "cdn.jsdelivr.net",
        "push.apple.com",  "www.google-analytics.com", "files.slack-edge.com",  "d1.cloudfront.net",
    };
    std::vector<SharedFlow> flows;
    flows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int app = i % 150;
        const bool signedApp = app % 6 != 0;
        std::optional<std::string> signingId;
        if (signedApp) {
            signingId = app < static_cast<int>(catalogued.size() * 4)
                            ? catalogued[static_cast<std::size_t>(app) % catalogued.size()]
                            : "org.vendor" + std::to_string(app) + ".app";
        }
        const bool named = i % 4 != 0;
        flows.push_back(SharedFlow{
            .id = static_cast<std::uint64_t>(i + 1),
            .processName = "Process " + std::to_string(app),
            .signingId = signingId,
            .teamId = signedApp ? std::optional<std::string>("TEAM" + std::to_string(app % 40)) : std::nullopt,
            .signerEvidenceResolved = signedApp,
            .appleSigned = signedApp ? std::optional<bool>(app % 7 == 0) : std::nullopt,
            .pid = 1000 + app,
            .host = named ? std::optional<std::string>(std::to_string(i % 500) + "." +
                                                       hosts[static_cast<std::size_t>(i) % hosts.size()])
                          : std::nullopt,
            .ip = address(i, distinctAddresses),
            .port = static_cast<std::uint16_t>(i % 3 == 0 ? 443 : 80),
            .proto = i % 5 == 0 ? "udp" : "tcp",
            .bytesOut = static_cast<std::uint64_t>(i) * 1'337,
            .bytesIn = static_cast<std::uint64_t>(i) * 98'765,
            .lastSeenMs = 1'741'940'813'589 + i,
            .state = i % 11 == 0 ? "denied" : (i % 13 == 0 ? "closed" : "allowed"),
        });
    }
    return flows;
}

app::SniNames sniNames(const std::vector<SharedFlow>& flows) {
    app::SniNames names;
    for (const auto& flow : flows) {
        if (!flow.host && flow.id % 2 == 0) names.emplace(flow.ip, "learned" + std::to_string(flow.id) + ".example");
    }
    return names;
}

// flows.json and sni-names.json into a snapshot, as each poll does.
void BM_DecodeFlowsFile(benchmark::State& state) {
    const auto flows = liveFlows(static_cast<int>(state.range(0)));
    const std::string document = shared::encodeFlows(flows);
    const auto names = sniNames(flows);
    for (auto _ : state) {
        app::LiveSnapshot snapshot(shared::decodeFlows(document).value(), names);
        benchmark::DoNotOptimize(snapshot.contentFingerprint);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["bytes"] = static_cast<double>(document.size());
}
BENCHMARK(BM_DecodeFlowsFile)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// The monitor's rows from a snapshot. The catalog and country memories are
// warm after the first round, as they are from the second poll on, except
// that more distinct addresses than the country memory holds (4096) miss it
// every time: the second argument is the number of distinct addresses.
void BM_BuildGroups(benchmark::State& state) {
    const auto flows = liveFlows(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const app::LiveSnapshot snapshot(flows, sniNames(flows));
    const app::StoredRule::Scope anyEndpoint{app::StoredRule::Scope::AnyEndpoint{}};
    const app::AppDecisions decisions({
        {{app::StoredRule::Process::Signature{"com.google.Chrome"}}, anyEndpoint, true},
        {{app::StoredRule::Process::Signature{"org.vendor40.app"}}, anyEndpoint, false},
        {{app::StoredRule::Process::SignatureFamily{"com.google.Chrome"}}, anyEndpoint, false},
    });
    for (auto _ : state) {
        auto groups = app::LiveData::groups(snapshot.flows, decisions, snapshot.sniResolvedFlowIDs);
        benchmark::DoNotOptimize(groups.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildGroups)
    ->Args({1'000, 1'000})
    ->Args({10'000, 2'000})
    ->Args({10'000, 10'000})
    ->Unit(benchmark::kMillisecond);

// One whole poll: decode, merge and build the rows.
void BM_DecodeAndBuild(benchmark::State& state) {
    const auto flows = liveFlows(static_cast<int>(state.range(0)));
    const std::string document = shared::encodeFlows(flows);
    const auto names = sniNames(flows);
    for (auto _ : state) {
        const app::LiveSnapshot snapshot(shared::decodeFlows(document).value(), names);
        auto groups = app::LiveData::groups(snapshot.flows, {}, snapshot.sniResolvedFlowIDs);
        benchmark::DoNotOptimize(groups.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeAndBuild)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
