// Several threads use one firewall object at once, as the content filter
// does. Run under ThreadSanitizer (scripts/test-threads) this proves the
// object's lock covers everything; under any build it checks that each
// retired flow reaches history exactly once while rules and the default
// policy change underneath.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/dns/dns_test_message.hpp"
#include "core/ffi/nerit_firewall.hpp"

namespace nerit {
namespace {

constexpr int kEvaluatorThreads = 4;
constexpr std::uint64_t kFlowsPerEvaluator = 1500;

FlowInfo flow_info(std::uint64_t id) {
    return FlowInfo{
        .flow_id = id,
        .pid = static_cast<std::int32_t>(id % 50),
        .process_name = "app" + std::to_string(id % 7),
        .signing_id = "com.example.app" + std::to_string(id % 7),
        .remote_host = id % 3 == 0 ? std::nullopt : std::optional<std::string>("host.example"),
        .remote_ip = "192.0.2." + std::to_string(id % 200),
        .remote_port = 443,
        .proto = ProtoKind::Tcp,
    };
}

TEST(FirewallUnderThreads, EveryRetiredFlowReachesHistoryOnce) {
    NeritFirewall firewall(DefaultPolicyKind::SilentAllow);
    std::atomic<int> evaluators_running{kEvaluatorThreads};
    std::atomic<std::size_t> drained{0};
    std::vector<std::thread> threads;

    for (int t = 0; t < kEvaluatorThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::uint64_t first = static_cast<std::uint64_t>(t) * kFlowsPerEvaluator + 1;
            for (std::uint64_t id = first; id < first + kFlowsPerEvaluator; ++id) {
                const VerdictKind verdict = firewall.evaluate(flow_info(id));
                if (verdict == VerdictKind::Deny) continue;  // retired already
                firewall.record_flow_stats(id, 100, 10, false);
                firewall.record_flow_sni(id, "sni.example");
                firewall.record_flow_stats(id, 200, 20, true);
                firewall.record_flow_stats(id, 300, 30, true);  // a repeated closure report
            }
            evaluators_running.fetch_sub(1);
        });
    }
    // The publishing timer: snapshots and drains until the evaluators stop.
    threads.emplace_back([&] {
        while (evaluators_running.load() > 0) {
            EXPECT_LE(firewall.monitor_snapshot().size(), kEvaluatorThreads * kFlowsPerEvaluator);
            drained += firewall.drain_history().size();
            firewall.live_count();
        }
    });
    // The rules reload: policy and rules change while flows are judged.
    threads.emplace_back([&] {
        int round = 0;
        while (evaluators_running.load() > 0) {
            const bool deny = round++ % 2 == 0;
            firewall.import_rules(deny ? R"({"default":"SilentDeny","rules":[]})"
                                       : R"({"default":"SilentAllow","rules":[]})");
            firewall.add_rule_checked(RuleSpec{{ProcessIdentityKind::Signature{"com.example.app3"}},
                                               RuleScope{RuleScope::Host{"host.example"}}, ActionKind::Deny});
            firewall.default_policy();
            firewall.export_rules();
            firewall.domain_blocked("host.example");
        }
    });
    // Passive DNS: names arrive while flows are labelled from them.
    threads.emplace_back([&] {
        using namespace dns::testing_support;
        std::uint8_t last = 0;
        while (evaluators_running.load() > 0) {
            Message answer;
            answer.header(1, 0x8180, 1, 1).question("learned.example").record(kTypeA, kClassIn, {192, 0, 2, last++});
            firewall.submit_dns_answer(answer.bytes);
        }
    });

    for (std::thread& thread : threads) thread.join();
    drained += firewall.drain_history().size();

    EXPECT_EQ(drained.load(), kEvaluatorThreads * kFlowsPerEvaluator);
    EXPECT_EQ(firewall.live_count(), 0u);
}

}  // namespace
}  // namespace nerit
