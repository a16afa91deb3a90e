// The filter daemon on its two hot paths: the verdict of a new flow whose
// process is already known (the framework's callback, 10,000 rules, 8,000
// open flows), and the 2 s tick with 8,000 open flows (flows.json written,
// retired flows recorded in history.db on the history queue).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/ffi/nerit_firewall.hpp"
#include "filter/filter_data_provider.hpp"
#include "platform/code_identity/audit_token.hpp"
#include "platform/code_identity/simulated_code_identity.hpp"
#include "platform/content_filter/simulated_framework.hpp"
#include "platform/dispatch/manual_dispatcher.hpp"
#include "platform/notify/simulated_center.hpp"
#include "platform/paths/temporary_location.hpp"

namespace {

using namespace brackenfold;
using namespace std::chrono_literals;
namespace content_filter = platform::content_filter;
using SteadyClock = std::chrono::steady_clock;

constexpr int kPrograms = 2000;
constexpr int kRules = 10'000;
constexpr std::size_t kOpenFlows = 8000;
constexpr std::int32_t kFirstPid = 1000;

std::string program(int index) { return "com.vendor" + std::to_string(index % 400) + ".app" + std::to_string(index); }
std::string host(int programIndex, int n) {
    return "api" + std::to_string(n) + ".service" + std::to_string(programIndex) + ".example.com";
}
std::string address(std::uint64_t index) {
    return "10." + std::to_string((index >> 16) & 0xFF) + "." + std::to_string((index >> 8) & 0xFF) + "." +
           std::to_string(index & 0xFF);
}

// About five rules for each of 2000 programs, written as the app writes them.
std::string rulesDocument() {
    nerit::NeritFirewall author(nerit::DefaultPolicyKind::SilentAllow);
    for (int i = 0; i < kRules; ++i) {
        const int p = i % kPrograms;
        nerit::ProcessIdentityKind process{nerit::ProcessIdentityKind::Signature{program(p)}};
        nerit::RuleScope scope;
        switch (i / kPrograms % 5) {
            case 0: scope.value = nerit::RuleScope::Host{host(p, 0)}; break;
            case 1: scope.value = nerit::RuleScope::DomainSuffix{"service" + std::to_string(p) + ".example.com"}; break;
            case 2: scope.value = nerit::RuleScope::RemoteIp{address(static_cast<std::uint64_t>(i) + 1)}; break;
            case 3: scope.value = nerit::RuleScope::Port{8443}; break;
            default: scope.value = nerit::RuleScope::AnyEndpoint{}; break;
        }
        author.add_rule_checked({std::move(process), std::move(scope),
                                 i % 3 == 0 ? nerit::ActionKind::Deny : nerit::ActionKind::Allow});
    }
    return author.export_rules();
}

class NullSink final : public platform::log::Sink {
public:
    void write(const platform::log::Record&) override {}
};

// The daemon with 10,000 rules, 2000 known programs and 8000 open flows, on
// virtual time; the shared directory is a temporary one on disk.
struct Daemon {
    Daemon() {
        store.ensureSharedDirWritable();
        (void)store.writeRules(rulesDocument());
        for (int p = 0; p < kPrograms; ++p) {
            codeIdentity.add({.pid = kFirstPid + p,
                              .identity = platform::code_identity::CodeIdentity{.identifier = program(p),
                                                                                .teamIdentifier = "TEAM",
                                                                                .platformBinary = false}});
        }
        framework->install([this](content_filter::FilterFramework& host) {
            auto made = filter::FilterDataProvider::create({
                .dispatcher = dispatcher,
                .clock = clock,
                .framework = host,
                .codeIdentity = codeIdentity,
                .sharedStore = store,
                .center = center,
                .diag = diag,
                .logSink = std::make_shared<NullSink>(),
                .version = "bench",
            });
            provider = made;
            return made;
        });
        framework->start();
        dispatcher->runUntilIdle();
        // Every program's first flow goes through the framework, so its
        // identity is examined and cached; the rest come straight in.
        for (int p = 0; p < kPrograms; ++p) framework->offerFlow(newFlow(p));
        dispatcher->runUntilIdle();
        while (open.size() < kOpenFlows) (void)provider->handleNewFlow(newFlow(static_cast<int>(flows % kPrograms)));
        dispatcher->runUntilIdle();
    }

    // A new flow of program `p` to one of its hosts, or to a host no rule names.
    content_filter::FilterFlow newFlow(int p) {
        const std::uint64_t n = ++flows;
        content_filter::FilterFlow flow{
            .identifier = content_filter::FlowUuid::numbered(n),
            .remoteEndpoint = content_filter::HostEndpoint{address(n % 60000 + 70000), n % 7 == 0 ? "8443" : "443"},
            .remoteHostname = n % 3 == 0 ? "cdn" + std::to_string(n % 97) + ".example.net" : host(p, static_cast<int>(n % 2)),
            .socketProtocol = 6,
            .sourceAppAuditToken = platform::code_identity::makeAuditToken({.pid = kFirstPid + p}),
        };
        open.push_back(flow.identifier);
        return flow;
    }

    // The framework reports the oldest open flows closed.
    void closeOldest(std::size_t count) {
        for (std::size_t i = 0; i < count && !open.empty(); ++i) {
            provider->handleReport({.event = content_filter::ReportEvent::flowClosed,
                                    .flow = open.front(),
                                    .bytesInboundCount = 48'000,
                                    .bytesOutboundCount = 3'100});
            open.pop_front();
        }
        dispatcher->runUntilIdle();
    }

    platform::paths::TemporaryLocation temporary;
    std::shared_ptr<nerit::flow::ManualClock> clock =
        std::make_shared<nerit::flow::ManualClock>(nerit::flow::Instant(std::chrono::milliseconds(1'741'946'400'000)));
    std::shared_ptr<platform::dispatch::ManualDispatcher> dispatcher =
        std::make_shared<platform::dispatch::ManualDispatcher>(clock);
    platform::notify::SimulatedCenter center;
    shared::SharedStore store{temporary.location(), center};
    std::shared_ptr<shared::DiagnosticLog> diag = shared::DiagnosticLog::create(
        shared::DiagnosticSubsystem::extensionFilter,
        {.location = temporary.location(), .dispatcher = dispatcher, .clock = clock});
    platform::code_identity::SimulatedCodeIdentity codeIdentity{dispatcher};
    std::shared_ptr<content_filter::SimulatedFramework> framework = content_filter::SimulatedFramework::create(dispatcher);
    std::shared_ptr<content_filter::DataProvider> provider;
    std::deque<content_filter::FlowUuid> open;
    std::uint64_t flows = 0;
};

double percentile(std::vector<double> samples, double fraction) {
    if (samples.empty()) return 0;
    const auto at = samples.begin() + static_cast<std::ptrdiff_t>(fraction * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), at, samples.end());
    return *at;
}

// The framework's new-flow callback for a program whose identity is cached:
// one cache lookup, one core verdict, one mapping. Every 1000 flows the
// oldest 1000 close (untimed), so 8000 to 9000 stay open.
void BM_CachedVerdict(benchmark::State& state) {
    Daemon daemon;
    std::vector<double> microseconds;
    microseconds.reserve(1 << 20);
    int drops = 0;
    for (auto _ : state) {
        auto flow = daemon.newFlow(static_cast<int>(daemon.flows % kPrograms));
        const auto begin = SteadyClock::now();
        const auto verdict = daemon.provider->handleNewFlow(flow);
        microseconds.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - begin).count());
        benchmark::DoNotOptimize(verdict);
        if (verdict.action == content_filter::NewFlowVerdict::Action::drop) {
            ++drops;
            daemon.open.pop_back();
        }
        if (daemon.open.size() >= kOpenFlows + 1000) {
            state.PauseTiming();
            daemon.closeOldest(1000);
            state.ResumeTiming();
        }
    }
    state.counters["p50_us"] = percentile(microseconds, 0.5);
    state.counters["p99_us"] = percentile(microseconds, 0.99);
    state.counters["dropped_share"] = static_cast<double>(drops) / static_cast<double>(microseconds.size());
}
BENCHMARK(BM_CachedVerdict)->Unit(benchmark::kMicrosecond)->Iterations(200'000);

// One publishing tick with 8000 open flows and 200 flows closing and 200
// opening between ticks (100 a second): the tick on its own queue (snapshot,
// flows.json, history drain, log lines) and then the history batch on the
// history queue, timed apart.
void BM_PublishingTick(benchmark::State& state) {
    Daemon daemon;
    const std::string historyQueue = filter::FilterDataProvider::subsystem() + ".history";
    std::vector<double> tickMs;
    std::vector<double> historyMs;
    std::size_t published = 0;
    for (auto _ : state) {
        daemon.closeOldest(200);
        for (int i = 0; i < 200; ++i) (void)daemon.provider->handleNewFlow(daemon.newFlow(i * 7 % kPrograms));
        daemon.dispatcher->runUntilIdle();

        daemon.dispatcher->suspend(historyQueue);
        const auto tickBegin = SteadyClock::now();
        daemon.dispatcher->advance(2s);
        const auto tickEnd = SteadyClock::now();
        daemon.dispatcher->resume(historyQueue);
        daemon.dispatcher->runUntilIdle();
        const auto historyEnd = SteadyClock::now();

        tickMs.push_back(std::chrono::duration<double, std::milli>(tickEnd - tickBegin).count());
        historyMs.push_back(std::chrono::duration<double, std::milli>(historyEnd - tickEnd).count());
        state.SetIterationTime(std::chrono::duration<double>(historyEnd - tickBegin).count());
        published = daemon.store.readFlows()->size();
    }
    state.counters["tick_p50_ms"] = percentile(tickMs, 0.5);
    state.counters["history_p50_ms"] = percentile(historyMs, 0.5);
    state.counters["flows_json_records"] = static_cast<double>(published);
}
BENCHMARK(BM_PublishingTick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(150);

}  // namespace
