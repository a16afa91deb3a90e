// The firewall object on the content filter's paths: a verdict with many
// rules and a full flow store, alone and from four threads, the 2 s
// monitor snapshot, and draining a full history stage.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ffi/nerit_firewall.hpp"

namespace {

using namespace nerit;

constexpr int kPrograms = 2000;
constexpr std::uint64_t kLiveFlows = 8000;

std::string program(int index) {
    return "com.vendor" + std::to_string(index % 400) + ".app" + std::to_string(index);
}
std::string host(int program_index, int n) {
    return "api" + std::to_string(n) + ".service" + std::to_string(program_index) + ".example.com";
}
std::string address(int index) {
    return "10." + std::to_string((index >> 16) & 0xFF) + "." + std::to_string((index >> 8) & 0xFF) + "." +
           std::to_string(index & 0xFF);
}

// A long-lived install: about five rules for each of 2000 programs, mostly
// exact signatures on hosts, domains, addresses and catch-alls, with some
// family and port rules.
std::vector<RuleSpec> realistic_rules(int count) {
    std::vector<RuleSpec> rules;
    for (int i = 0; i < count; ++i) {
        const int p = i % kPrograms;
        ProcessIdentityKind process{ProcessIdentityKind::Signature{program(p)}};
        if (i % 50 == 7) process.value = ProcessIdentityKind::SignatureFamily{"com.vendor" + std::to_string(p % 400) + ".suite"};
        RuleScope scope;
        switch (i / kPrograms % 5) {
            case 0: scope.value = RuleScope::Host{host(p, 0)}; break;
            case 1: scope.value = RuleScope::DomainSuffix{"service" + std::to_string(p) + ".example.com"}; break;
            case 2: scope.value = RuleScope::RemoteIp{address(i)}; break;
            case 3: scope.value = i % 4 == 0 ? RuleScope{RuleScope::Port{8443}}.value : RuleScope::Host{host(p, 1)}; break;
            default: scope.value = RuleScope::AnyEndpoint{}; break;
        }
        rules.push_back(RuleSpec{std::move(process), std::move(scope), i % 3 == 0 ? ActionKind::Deny : ActionKind::Allow});
    }
    return rules;
}

// New flows as the filter sees them: most from programs with rules, to hosts
// their rules name or not, some from programs no rule knows, some without a host.
std::vector<FlowInfo> flow_mix(std::size_t count) {
    std::vector<FlowInfo> flows;
    for (std::size_t i = 0; i < count; ++i) {
        const int n = static_cast<int>(i);
        const int p = n * 7919 % (kPrograms + kPrograms / 4);  // a fifth of the programs have no rules
        FlowInfo flow{
            .flow_id = i,
            .pid = 1000 + p,
            .process_name = "App " + std::to_string(p),
            .signing_id = program(p),
            .team_id = "TEAM" + std::to_string(p % 400),
            .apple_signed = false,
            .remote_ip = address(n * 31 % 30000),
            .remote_port = 443,
            .proto = ProtoKind::Tcp,
        };
        if (n % 5 != 4) flow.remote_host = host(p, n % 3);
        flows.push_back(std::move(flow));
    }
    return flows;
}

// One firewall with 10,000 rules and 8,000 live flows, shared by every
// benchmark thread the way the filter's callback threads share it.
NeritFirewall& loaded_firewall(int rule_count) {
    static std::mutex build;
    static std::vector<std::pair<int, std::unique_ptr<NeritFirewall>>> firewalls;
    std::lock_guard lock(build);
    for (auto& [count, firewall] : firewalls) {
        if (count == rule_count) return *firewall;
    }
    auto firewall = std::make_unique<NeritFirewall>(DefaultPolicyKind::SilentAllow);
    for (const RuleSpec& rule : realistic_rules(rule_count)) firewall->add_rule(rule);
    for (FlowInfo flow : flow_mix(kLiveFlows)) {
        flow.remote_host = "live.example";  // allowed by no deny rule: all stay live
        flow.signing_id = "com.example.live";
        firewall->evaluate(flow);
    }
    firewalls.emplace_back(rule_count, std::move(firewall));
    return *firewalls.back().second;
}

// Times each verdict alone so that the median and tail can be reported; the
// ids cycle over the 8,000 live flows, so the store stays at its size.
// `pause_us` is work a caller does between verdicts: without it, four
// threads keep the one lock saturated and measure queueing, not verdicts.
void run_verdicts(benchmark::State& state, int rule_count, double pause_us) {
    NeritFirewall& firewall = loaded_firewall(rule_count);
    static const std::vector<FlowInfo> flows = flow_mix(kLiveFlows);
    std::vector<double> samples;
    std::size_t next = static_cast<std::size_t>(state.thread_index()) * 997;
    for (auto _ : state) {
        const FlowInfo& flow = flows[next++ % flows.size()];
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(firewall.evaluate(flow));
        const auto end = std::chrono::steady_clock::now();
        samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        while (std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - end).count() < pause_us) {
        }
    }
    std::sort(samples.begin(), samples.end());
    state.counters["p50_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[samples.size() * 99 / 100];
    state.SetItemsProcessed(state.iterations());
}

void BM_Evaluate(benchmark::State& state) { run_verdicts(state, static_cast<int>(state.range(0)), 0); }
BENCHMARK(BM_Evaluate)->Arg(0)->Arg(1000)->Arg(10000)->UseRealTime();
BENCHMARK(BM_Evaluate)->Arg(10000)->Threads(4)->UseRealTime();

// Four callers that each spend 50 us on their own between verdicts: about
// 80,000 verdicts a second in all, far more new flows than a busy machine opens.
void BM_EvaluatePaced(benchmark::State& state) { run_verdicts(state, 10000, 50.0); }
BENCHMARK(BM_EvaluatePaced)->Threads(1)->Threads(4)->UseRealTime();

void BM_MonitorSnapshot(benchmark::State& state) {
    NeritFirewall& firewall = loaded_firewall(10000);
    for (auto _ : state) benchmark::DoNotOptimize(firewall.monitor_snapshot());
    state.counters["flows"] = static_cast<double>(firewall.monitor_snapshot().size());
}
BENCHMARK(BM_MonitorSnapshot)->Unit(benchmark::kMillisecond);

void BM_DrainHistory(benchmark::State& state) {
    NeritFirewall firewall(DefaultPolicyKind::SilentDeny);
    const std::vector<FlowInfo> flows = flow_mix(100'000);
    std::size_t drained = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const FlowInfo& flow : flows) firewall.evaluate(flow);  // every one denied and staged
        state.ResumeTiming();
        drained = firewall.drain_history().size();
    }
    state.counters["rows"] = static_cast<double>(drained);
}
BENCHMARK(BM_DrainHistory)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
