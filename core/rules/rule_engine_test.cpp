/*
 * Pins down how rules, blocklist and default policy combine into one verdict. Hand-written cases
 * feed rules to an engine and compare the verdict for a flow from make_flow; a parameterised table
 * covers the ranking of scopes, families and insertion order. Further down, a randomised test
 * compares the indexed engine with reference_verdict, which walks the engine's own order() rule by
 * rule. That comparison checks the grouping and lookup but takes the sort as given, so the sort
 * itself is pinned only by the hand-written cases.
 */
#include "core/rules/rule_engine.hpp"

#include <gtest/gtest.h>

#include "core/rules/matching.hpp"

namespace nerit::rules {
namespace {

using process_match::Path;
using process_match::Signature;
using process_match::SignatureFamily;
using process_match::Unknown;

// Leaves open just what the tests vary: the two process identifiers, host, address and port.
// Passing neither identifier gives a process that Unknown rules can cover, and passing no host
// gives a flow that host and suffix scopes can't. The address text must parse, because the result
// is dereferenced at once.
flow::Flow make_flow(std::optional<std::string> signing_id, std::optional<std::string> path,
                     std::optional<std::string> host, const char* ip = "93.184.216.34", std::uint16_t port = 443) {
    flow::ProcessInfo process{.pid = 42, .name = "proc", .signing_id = std::move(signing_id), .path = std::move(path)};
    flow::Endpoint endpoint{.host = std::move(host), .ip = *flow::IpAddress::parse(ip), .port = port};
    return flow::Flow::create(flow::FlowId{1}, std::move(process), std::move(endpoint), flow::Proto::Tcp,
                              flow::Direction::Outbound, flow::from_unix_ms(0));
}

Rule rule(ProcessMatch process, Scope scope, Action action) { return Rule{std::move(process), std::move(scope), action}; }

scope::RemoteIp remote_ip(const char* text) { return scope::RemoteIp{*flow::IpAddress::parse(text)}; }

// With no rules and no blocklist, evaluate falls through to its switch, so each policy shows up
// directly as a verdict.
TEST(RuleEngine, EmptyEngineAnswersWithTheDefaultPolicy) {
    const auto flow = make_flow("org.example.app", std::nullopt, "example.com");
    EXPECT_EQ(RuleEngine(DefaultPolicy::Ask).evaluate(flow), Verdict::Prompt);
    EXPECT_EQ(RuleEngine(DefaultPolicy::SilentAllow).evaluate(flow), Verdict::Allow);
    EXPECT_EQ(RuleEngine(DefaultPolicy::SilentDeny).evaluate(flow), Verdict::Deny);
}

// The allow rule covers both flows, so the Deny can come only from the blocklist, which evaluate
// consults before the index. Without a host that step is skipped. A suffix matches itself and
// names below it at a label boundary, which is why "nottracker.example" stays unblocked although
// it ends in the same characters.
TEST(RuleEngine, BlocklistBeatsEveryRuleButNeedsAHost) {
    RuleEngine engine(DefaultPolicy::SilentAllow);
    engine.add_rule(rule(Signature{"org.example.app"}, scope::AnyEndpoint{}, Action::Allow));
    engine.append_blocklist({"tracker.example"});

    EXPECT_EQ(engine.evaluate(make_flow("org.example.app", std::nullopt, "ads.tracker.example")), Verdict::Deny);
    EXPECT_EQ(engine.evaluate(make_flow("org.example.app", std::nullopt, std::nullopt)), Verdict::Allow);
    EXPECT_TRUE(engine.domain_blocked("tracker.example"));
    EXPECT_FALSE(engine.domain_blocked("nottracker.example"));
}

// A Deny rule for a host must not make that host look blocked: domain_blocked reads the blocklist
// alone.
TEST(RuleEngine, DomainBlockedIgnoresRules) {
    RuleEngine engine(DefaultPolicy::Ask);
    engine.add_rule(rule(Unknown{}, scope::Host{"example.com"}, Action::Deny));
    EXPECT_FALSE(engine.domain_blocked("example.com"));
}

// The name becomes the test's suffix through the generator at the end of the table, so it must be
// unique and hold only characters GoogleTest accepts in a test name.
struct OrderCase {
    const char* name;
    std::vector<Rule> rules;  // in insertion order
    Verdict expected;
};

class EvaluationOrder : public testing::TestWithParam<OrderCase> {};

// One fixed flow serves every case. The engine defaults to Ask, and a rule can yield only Allow or
// Deny, so an expected Prompt means that no rule covered the flow. Rules go in one at a time, so
// the order is rebuilt after each.
TEST_P(EvaluationOrder, FirstRuleInRankOrderDecides) {
    RuleEngine engine(DefaultPolicy::Ask);
    for (const Rule& r : GetParam().rules) engine.add_rule(r);
    const auto flow = make_flow("org.example.app.helper", "/usr/bin/helper", "www.example.com", "93.184.216.34", 443);
    EXPECT_EQ(engine.evaluate(flow), GetParam().expected);
}

// Where two rules compete, both cover the flow and have opposite actions, so the verdict tells
// which came first. An exact rule on a host has rank 2, a family rule on it 3 and an exact rule on
// a suffix 4; hence the family loses to the exact host rule but beats the exact suffix rule. Two
// exact suffix rules tie at rank 4 with root length 0, and the stable sort leaves them in
// insertion order. Most of the pairs put the loser first, so that insertion order alone would give
// the wrong answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, EvaluationOrder,
    testing::Values(
        OrderCase{"RemoteIpAddedLaterBeatsHost",
                  {rule(Signature{"org.example.app.helper"}, scope::Host{"www.example.com"}, Action::Deny),
                   rule(Signature{"org.example.app.helper"}, remote_ip("93.184.216.34"), Action::Allow)},
                  Verdict::Allow},
        OrderCase{"HostBeatsDomainSuffix",
                  {rule(Signature{"org.example.app.helper"}, scope::DomainSuffix{"example.com"}, Action::Allow),
                   rule(Signature{"org.example.app.helper"}, scope::Host{"www.example.com"}, Action::Deny)},
                  Verdict::Deny},
        OrderCase{"DomainSuffixBeatsPort",
                  {rule(Signature{"org.example.app.helper"}, scope::Port{443}, Action::Deny),
                   rule(Signature{"org.example.app.helper"}, scope::DomainSuffix{"example.com"}, Action::Allow)},
                  Verdict::Allow},
        OrderCase{"PortBeatsAnyEndpoint",
                  {rule(Signature{"org.example.app.helper"}, scope::AnyEndpoint{}, Action::Deny),
                   rule(Signature{"org.example.app.helper"}, scope::Port{443}, Action::Allow)},
                  Verdict::Allow},
        OrderCase{"ExactSignatureBeatsFamilyOfSameScope",
                  {rule(SignatureFamily{"org.example.app"}, scope::Host{"www.example.com"}, Action::Allow),
                   rule(Signature{"org.example.app.helper"}, scope::Host{"www.example.com"}, Action::Deny)},
                  Verdict::Deny},
        OrderCase{"FamilyOfNarrowerScopeBeatsExactOfWiderScope",
                  {rule(Signature{"org.example.app.helper"}, scope::DomainSuffix{"example.com"}, Action::Deny),
                   rule(SignatureFamily{"org.example.app"}, scope::Host{"www.example.com"}, Action::Allow)},
                  Verdict::Allow},
        // A decision about a nested family must not be hidden by an earlier
        // one about the family around it, in either order of adding.
        OrderCase{"NarrowerFamilyAddedLaterBeatsWiderFamily",
                  {rule(SignatureFamily{"org.example.app"}, scope::AnyEndpoint{}, Action::Allow),
                   rule(SignatureFamily{"org.example.app.helper"}, scope::AnyEndpoint{}, Action::Deny)},
                  Verdict::Deny},
        OrderCase{"NarrowerFamilyAddedEarlierBeatsWiderFamily",
                  {rule(SignatureFamily{"org.example.app.helper"}, scope::AnyEndpoint{}, Action::Deny),
                   rule(SignatureFamily{"org.example.app"}, scope::AnyEndpoint{}, Action::Allow)},
                  Verdict::Deny},
        // The root's length orders families only within one scope.
        OrderCase{"WiderFamilyOfNarrowerScopeBeatsNarrowerFamily",
                  {rule(SignatureFamily{"org.example.app.helper"}, scope::AnyEndpoint{}, Action::Deny),
                   rule(SignatureFamily{"org.example.app"}, scope::Port{443}, Action::Allow)},
                  Verdict::Allow},
        OrderCase{"EarlierOfTwoMatchingSuffixesWinsWhateverTheLength",
                  {rule(Signature{"org.example.app.helper"}, scope::DomainSuffix{"com"}, Action::Deny),
                   rule(Signature{"org.example.app.helper"}, scope::DomainSuffix{"www.example.com"}, Action::Allow)},
                  Verdict::Deny},
        OrderCase{"SameKeyOppositeActionsEarlierWins",
                  {rule(Signature{"org.example.app.helper"}, scope::AnyEndpoint{}, Action::Allow),
                   rule(Signature{"org.example.app.helper"}, scope::AnyEndpoint{}, Action::Deny)},
                  Verdict::Allow},
        OrderCase{"PathRuleNeverCoversASignedProcess",
                  {rule(Path{"/usr/bin/helper"}, scope::AnyEndpoint{}, Action::Deny)}, Verdict::Prompt},
        OrderCase{"UnknownRuleNeverCoversASignedProcess", {rule(Unknown{}, scope::AnyEndpoint{}, Action::Deny)},
                  Verdict::Prompt},
        OrderCase{"HostIsCaseSensitive",
                  {rule(Signature{"org.example.app.helper"}, scope::Host{"WWW.example.com"}, Action::Deny)},
                  Verdict::Prompt},
        OrderCase{"MappedAddressIsNotItsIpv4Form",
                  {rule(Signature{"org.example.app.helper"}, remote_ip("::ffff:93.184.216.34"), Action::Deny)},
                  Verdict::Prompt},
        OrderCase{"InvalidFamilyRootMatchesNothing",
                  {rule(SignatureFamily{"org.example"}, scope::AnyEndpoint{}, Action::Deny)}, Verdict::Prompt}),
    [](const testing::TestParamInfo<OrderCase>& param_info) { return std::string(param_info.param.name); });

// A process is known by one identity at a time. With a path but no signing identifier it can meet
// only Path rules, so wget gets Prompt even though an Unknown rule allows any endpoint; that rule
// applies once both identifiers are absent.
TEST(RuleEngine, ProcessWithoutSigningIdIsMatchedByPathOrUnknown) {
    RuleEngine engine(DefaultPolicy::Ask);
    engine.add_rule(rule(Path{"/usr/bin/curl"}, scope::AnyEndpoint{}, Action::Deny));
    engine.add_rule(rule(Unknown{}, scope::AnyEndpoint{}, Action::Allow));

    EXPECT_EQ(engine.evaluate(make_flow(std::nullopt, "/usr/bin/curl", std::nullopt)), Verdict::Deny);
    EXPECT_EQ(engine.evaluate(make_flow(std::nullopt, "/usr/bin/wget", std::nullopt)), Verdict::Prompt);
    EXPECT_EQ(engine.evaluate(make_flow(std::nullopt, std::nullopt, std::nullopt)), Verdict::Allow);
    // An empty signing identifier is still a signing identifier.
    EXPECT_EQ(engine.evaluate(make_flow("", "/usr/bin/curl", std::nullopt)), Verdict::Prompt);
}

// The rule allowing unknown processes is added before the import, so the later Deny for a flow
// without identifiers shows both that the rule is gone and that the new default is in force.
TEST(RuleEngine, ImportReplacesRulesAndDefaultButKeepsBlocklist) {
    RuleEngine engine(DefaultPolicy::Ask);
    engine.append_blocklist({"blocked.example"});
    engine.add_rule(rule(Unknown{}, scope::AnyEndpoint{}, Action::Allow));

    const Rule allow = rule(Signature{"a.b.c"}, scope::AnyEndpoint{}, Action::Allow);
    const Rule deny = rule(Signature{"a.b.c"}, scope::AnyEndpoint{}, Action::Deny);
    engine.import(RuleSet{DefaultPolicy::SilentDeny, {deny, allow}});

    EXPECT_EQ(engine.default_policy(), DefaultPolicy::SilentDeny);
    EXPECT_EQ(engine.export_rules().rules, (std::vector<Rule>{deny, allow}));
    EXPECT_EQ(engine.evaluate(make_flow("a.b.c", std::nullopt, std::nullopt)), Verdict::Deny);
    EXPECT_EQ(engine.evaluate(make_flow(std::nullopt, std::nullopt, std::nullopt)), Verdict::Deny);
    EXPECT_TRUE(engine.domain_blocked("x.blocked.example"));

    // The same two rules tie on rank, so swapping them in the set must flip the verdict. This also
    // shows that a second import leaves no positions behind from the first.
    engine.import(RuleSet{DefaultPolicy::SilentDeny, {allow, deny}});
    EXPECT_EQ(engine.evaluate(make_flow("a.b.c", std::nullopt, std::nullopt)), Verdict::Allow);
}

// Adding a rule must sort indices, not the rules themselves, because the export has to give back
// the sequence the user built. The keys in the comments are ranks: the two address rules (2 and 5)
// tie at 0 and keep their insertion order, then come 4 with rank 3, 3 with rank 4, 1 with rank 7
// and 0 with rank 8.
TEST(RuleEngine, ExportKeepsInsertionOrderAndOrderIsAPermutationByRank) {
    RuleEngine engine(DefaultPolicy::SilentAllow);
    const std::vector<Rule> added = {
        rule(Unknown{}, scope::AnyEndpoint{}, Action::Deny),                // key 8
        rule(SignatureFamily{"a.b.c"}, scope::Port{22}, Action::Deny),      // key 7
        rule(Signature{"x"}, remote_ip("10.0.0.1"), Action::Allow),          // key 0
        rule(Signature{"x"}, scope::DomainSuffix{"example.org"}, Action::Deny),  // key 4
        rule(SignatureFamily{"a.b.c"}, scope::Host{"h"}, Action::Allow),    // key 3
        rule(Signature{"y"}, remote_ip("10.0.0.2"), Action::Deny),           // key 0
    };
    for (const Rule& r : added) engine.add_rule(r);

    EXPECT_EQ(engine.export_rules().rules, added);
    EXPECT_EQ(engine.order(), (std::vector<std::size_t>{2, 5, 4, 3, 1, 0}));
}

}  // namespace
}  // namespace nerit::rules

namespace nerit::rules {
namespace {

// The plain definition of evaluation: one walk over the whole order.
Verdict reference_verdict(const RuleEngine& engine, const flow::Flow& flow) {
    // Knows nothing of the blocklist and ends in Prompt, so it can be compared only with an engine
    // that has an empty blocklist and the Ask default.
    const auto identity = flow.process.identity();
    for (const std::size_t index : engine.order()) {
        const Rule& r = engine.rules()[index];
        bool process = false;
        if (const auto* m = std::get_if<process_match::Signature>(&r.process)) {
            process = std::holds_alternative<flow::SignatureIdentity>(identity) &&
                      std::get<flow::SignatureIdentity>(identity).id == m->id;
        } else if (const auto* p = std::get_if<process_match::Path>(&r.process)) {
            process = std::holds_alternative<flow::PathIdentity>(identity) &&
                      std::get<flow::PathIdentity>(identity).path == p->path;
        } else if (std::holds_alternative<process_match::Unknown>(r.process)) {
            process = std::holds_alternative<flow::UnknownIdentity>(identity);
        } else {
            // Only SignatureFamily remains here. The index leaves out families with an invalid
            // root, so the two sides agree only if in_family rejects such roots too.
            process = std::holds_alternative<flow::SignatureIdentity>(identity) &&
                      in_family(std::get<process_match::SignatureFamily>(r.process).root,
                                std::get<flow::SignatureIdentity>(identity).id);
        }
        bool endpoint = false;
        if (std::holds_alternative<scope::AnyEndpoint>(r.scope)) endpoint = true;
        // Comparing an absent host with a string gives false, so no separate check is needed here,
        // unlike for the suffix below, where the host is dereferenced.
        if (const auto* h = std::get_if<scope::Host>(&r.scope)) endpoint = flow.endpoint.host == h->host;
        if (const auto* d = std::get_if<scope::DomainSuffix>(&r.scope)) {
            endpoint = flow.endpoint.host && matches_domain(*flow.endpoint.host, d->suffix);
        }
        if (const auto* p = std::get_if<scope::Port>(&r.scope)) endpoint = flow.endpoint.port == p->port;
        if (const auto* a = std::get_if<scope::RemoteIp>(&r.scope)) endpoint = flow.endpoint.ip == a->ip;
        if (process && endpoint) return r.action == Action::Allow ? Verdict::Allow : Verdict::Deny;
    }
    return Verdict::Prompt;
}

// Each round builds an engine with 0 to 11 rules and asks it about every combination of the
// vocabularies: 8 identifiers, 3 paths, 4 hosts, 3 addresses and 2 ports make 576 flows.
TEST(RuleEngine, IndexedEvaluationAgreesWithOneWalkOverTheOrder) {
    // Small vocabularies so that rules collide often: shared identifiers,
    // nested families, invalid roots, the empty identifier.
    const std::vector<std::optional<std::string>> signing_ids = {
        std::nullopt, "", "a.b.c", "a.b.c.d", "a.b.c.d.e", "a.b.cd", "x.y.z", "a.b"};
    const std::vector<std::optional<std::string>> paths = {std::nullopt, "/bin/a", "/bin/b"};
    const std::vector<std::optional<std::string>> hosts = {std::nullopt, "h.example", "w.h.example", "other"};
    const std::vector<const char*> ips = {"10.0.0.1", "10.0.0.2", "::ffff:10.0.0.1"};
    const std::vector<std::uint16_t> ports = {443, 80};

    std::uint32_t seed = 12345;
    // A small linear congruential generator with a fixed seed, so each run sees the same rules and
    // a failing round can be repeated. Unsigned arithmetic wraps by definition. The low bits of
    // such a generator repeat after short cycles, so they are shifted out before the remainder is
    // taken.
    const auto next = [&](std::size_t bound) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::size_t>((seed >> 8) % bound);
    };
    const auto pick_process = [&]() -> ProcessMatch {
        switch (next(4)) {
            // Index 0 holds the absent identifier, which a rule can't name. Adding 1 to a draw
            // from 0 to 6 picks among entries 1 to 7, so value() always finds a string.
            case 0: return process_match::Signature{signing_ids[1 + next(signing_ids.size() - 1)].value()};
            case 1: return process_match::Path{paths[1 + next(paths.size() - 1)].value()};
            case 2: return process_match::Unknown{};
            default: return process_match::SignatureFamily{std::vector<std::string>{"a.b.c", "a.b.c.d", "a.b", "x.y.z"}[next(4)]};
        }
    };
    const auto pick_scope = [&]() -> Scope {
        switch (next(5)) {
            case 0: return scope::AnyEndpoint{};
            case 1: return scope::Host{hosts[1 + next(hosts.size() - 1)].value()};
            case 2: return scope::DomainSuffix{std::vector<std::string>{"h.example", "example", ".h.example"}[next(3)]};
            case 3: return scope::Port{ports[next(ports.size())]};
            default: return scope::RemoteIp{*flow::IpAddress::parse(ips[next(ips.size())])};
        }
    };

    for (int round = 0; round < 200; ++round) {
        RuleEngine engine(DefaultPolicy::Ask);
        const std::size_t count = next(12);
        for (std::size_t i = 0; i < count; ++i) {
            // Braced initialisation evaluates its parts from left to right, so the draws happen in
            // a fixed order. In a plain function call the order of the arguments would be up to
            // the compiler, and the same seed could give different rules.
            engine.add_rule(Rule{pick_process(), pick_scope(), next(2) == 0 ? Action::Allow : Action::Deny});
        }
        for (const auto& id : signing_ids) {
            for (const auto& path : paths) {
                for (const auto& host : hosts) {
                    for (const char* ip : ips) {
                        for (const std::uint16_t port : ports) {
                            const auto f = make_flow(id, path, host, ip, port);
                            // Stops at the first disagreement and prints the flow that caused it,
                            // with "-" for an absent part.
                            ASSERT_EQ(engine.evaluate(f), reference_verdict(engine, f))
                                << "round " << round << " id " << id.value_or("-") << " path " << path.value_or("-")
                                << " host " << host.value_or("-") << " ip " << ip << " port " << port;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace nerit::rules
