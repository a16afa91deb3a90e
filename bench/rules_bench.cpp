// Rule evaluation and rules-document reading and writing at realistic sizes.

#include <benchmark/benchmark.h>

#include <string>

#include "core/rules/rule_engine.hpp"
#include "core/rules/rules_document.hpp"

namespace {

using namespace nerit;

// A mix like a long-lived install: many programs, most with host or domain
// rules, some address rules, a few families and catch-alls.
rules::RuleSet realistic_rules(int count) {
    // The set starts with the Ask policy and no rules, and the loop adds exactly one per index. No
    // randomness is involved, so a given count gives the same set on each run.
    rules::RuleSet set{rules::DefaultPolicy::Ask, {}};
    for (int i = 0; i < count; ++i) {
        // The index makes each program id unique while vendors repeat every 500 rules: index 1234
        // gives org.vendor234.app1234.
        const std::string program = "org.vendor" + std::to_string(i % 500) + ".app" + std::to_string(i);
        rules::Scope scope;
        switch (i % 5) {
            case 0: scope = rules::scope::Host{"api" + std::to_string(i) + ".example.com"}; break;
            case 1: scope = rules::scope::DomainSuffix{"cdn" + std::to_string(i) + ".example.net"}; break;
            case 2:
                scope = rules::scope::RemoteIp{flow::IpAddress::v4({10, static_cast<std::uint8_t>(i >> 16),
                                                                   static_cast<std::uint8_t>(i >> 8),
                                                                   static_cast<std::uint8_t>(i)})};
                break;
            // At most 5999, so the cast to 16 bits loses nothing; ports start to repeat after 5000
            // rules.
            case 3: scope = rules::scope::Port{static_cast<std::uint16_t>(1000 + i % 5000)}; break;
            default: scope = rules::scope::AnyEndpoint{}; break;
        }
        rules::ProcessMatch process = rules::process_match::Signature{program};
        // Later assignments win: index 500 becomes the family org.vendor0.suite, while 4850,
        // divisible by both 50 and 97, ends up as a path rule. Multiples of 50 are also multiples
        // of 5, so family rules have a host scope throughout.
        if (i % 50 == 0) process = rules::process_match::SignatureFamily{"org.vendor" + std::to_string(i % 500) + ".suite"};
        if (i % 97 == 0) process = rules::process_match::Path{"/opt/tool" + std::to_string(i) + "/bin/run"};
        set.rules.push_back({std::move(process), std::move(scope), i % 3 == 0 ? rules::Action::Deny : rules::Action::Allow});
    }
    return set;
}

// Apart from the signing id the flow is fixed, and it lies outside the generated host, domain,
// address and port scopes: port 443, for one, is below the lowest generated port, 1000.
flow::Flow flow_of(std::string signing_id) {
    flow::ProcessInfo process{.pid = 1, .name = "browser", .signing_id = std::move(signing_id),
                              .path = "/usr/bin/browser"};
    flow::Endpoint endpoint{.host = "www.example.org", .ip = flow::IpAddress::v4({93, 184, 216, 34}), .port = 443};
    return flow::Flow::create(flow::FlowId{1}, process, endpoint, flow::Proto::Tcp, flow::Direction::Outbound,
                              flow::from_unix_ms(0));
}

void evaluate_with_rules(benchmark::State& state, const flow::Flow& flow) {
    rules::RuleEngine engine(rules::DefaultPolicy::Ask);
    // Building and importing the rules happens before the loop, so only evaluation is timed.
    engine.import(realistic_rules(static_cast<int>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(engine.evaluate(flow));
}

// A program no rule names: falls through to the default policy.
void BM_EvaluateUnlistedProgram(benchmark::State& state) { evaluate_with_rules(state, flow_of("org.unlisted.browser")); }
BENCHMARK(BM_EvaluateUnlistedProgram)->Arg(10)->Arg(1000)->Arg(10000);

// A program with its own rule and its suite's family rules, none covering
// this endpoint: every candidate group is walked.
void BM_EvaluateListedProgram(benchmark::State& state) {
    evaluate_with_rules(state, flow_of("org.vendor0.suite.tool"));
}
BENCHMARK(BM_EvaluateListedProgram)->Arg(10)->Arg(1000)->Arg(10000);

void BM_WriteDocument(benchmark::State& state) {
    const rules::RuleSet set = realistic_rules(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = rules::write_document(set);
        // The set doesn't change between iterations, so the last size stands for all of them in
        // the byte rate below.
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteDocument)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReadDocument(benchmark::State& state) {
    // The input comes from the writer itself, built once before timing starts, so the reader gets
    // the same document in each iteration.
    const std::string text = rules::write_document(realistic_rules(static_cast<int>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(rules::read_document(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadDocument)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
