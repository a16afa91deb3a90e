/*
 * Runs the provider against a simulated framework, with local servers as the upstream side and a
 * dispatcher whose time the test advances. A typical test writes a rules document, starts the
 * provider, offers flows for a chosen process and waits on the flow's recorded state before it
 * checks dispositions, closures or log lines. Documents go into world.store before a start, while
 * world.writeRules stands for a change made afterwards. The two blockedAfter helpers carry the
 * verdict tests: each opens a fresh flow, since a verdict is reached once per flow.
 */
#include "proxy/proxy_provider.hpp"

#include <gtest/gtest.h>

#include "proxy/proxy_test_world.hpp"

namespace brackenfold::proxy::testing {
namespace {

// Each row is tried over TCP and UDP, because the signer is checked before the kind of flow and
// both must give the same answer.
TEST(ProxyProvider, ClaimsTheFlowsOfBrowsersOnly) {
    ProxyWorld world;
    // These three cover the edges of the identifier: 300 continues a browser's prefix without a
    // dot, 301 has code but no identifier, and 302 has an identifier that is empty. Process 999 is
    // deliberately not added, so that identifying it fails.
    world.addProcess(300, "com.google.Chromeium");
    world.addProcess(301, std::nullopt);
    world.addProcess(302, "");
    ASSERT_EQ(world.start(), std::nullopt);
    TcpServer server;

    const struct {
        std::int32_t pid;
        Disposition tcp;
        Disposition udp;
        const char* why;
    } cases[] = {
        {chromePid, Disposition::claimed, Disposition::claimed, "a helper extends the prefix with a dot"},
        {firefoxPid, Disposition::claimed, Disposition::claimed, "the identifier is the prefix itself"},
        {300, Disposition::claimed, Disposition::claimed, "a plain prefix test needs no dot"},
        {wgetPid, Disposition::declined, Disposition::declined, "not a browser"},
        {301, Disposition::declined, Disposition::declined, "code without an identifier"},
        {302, Disposition::declined, Disposition::declined, "an empty identifier"},
        {999, Disposition::declined, Disposition::declined, "a process that cannot be examined"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(world.tcpFlow(each.pid, server.endpoint())->state().disposition, each.tcp) << each.why;
        EXPECT_EQ(world.udpFlow(each.pid)->state().disposition, each.udp) << each.why;
    }
    // This flow passes the browser check and then fails both casts in handleNewFlow, so it reaches
    // the final return false.
    EXPECT_EQ(world.framework->offerOtherFlow(ProxyWorld::token(chromePid)), Disposition::declined)
        << "a browser's flow of neither kind";
    // Without an audit token the signer is empty before any process is looked up. The wait is
    // needed because the disposition starts out as deciding.
    auto untokened = world.framework->offerTcpFlow(server.endpoint(), std::nullopt);
    EXPECT_EQ(untokened->waitUntil([](const auto& s) { return s.disposition != Disposition::deciding; }).disposition,
              Disposition::declined);
}

TEST(ProxyProvider, DeclinesBrowserTcpFlowsWithoutAnAddressAndPort) {
    ProxyWorld world;
    ASSERT_EQ(world.start(), std::nullopt);
    // The first endpoint is not a host and port at all. The others are, but tcpDestination refuses
    // them: "https" is not a number, 65536 is one more than a 16-bit port can hold, and
    // "example.com" is a name where an address is needed.
    const transparent_proxy::RemoteEndpoint endpoints[] = {
        transparent_proxy::OtherEndpoint{"a named service"},
        HostEndpoint{"127.0.0.1", "https"},
        HostEndpoint{"127.0.0.1", "65536"},
        HostEndpoint{"example.com", "443"},
    };
    for (const auto& endpoint : endpoints) {
        auto flow = world.framework->offerTcpFlow(endpoint, ProxyWorld::token(chromePid));
        EXPECT_EQ(flow->waitUntil([](const auto& s) { return s.disposition != Disposition::deciding; }).disposition,
                  Disposition::declined);
    }
    // Shows that the flows were turned down before a relay was entered in the table.
    EXPECT_EQ(world.provider->tcpRelayCount(), 0u);
}

TEST(ProxyProvider, StartAsksForEveryPort443FlowAndNamesTheRulesInForce) {
    ProxyWorld world;
    // One host rule and one address rule, so the count of 2 in the log line covers deny rules
    // whatever their scope.
    world.store.writeRules(rulesDocument("Ask", denyRule(chrome, hostScope("a.example")) + "," +
                                                     denyRule(chrome, addressScope("192.0.2.1"))));
    ASSERT_EQ(world.start(), std::nullopt);
    EXPECT_EQ(world.framework->appliedSettings(), ProxyProvider::networkSettings());
    // IPv4 and IPv6, each for TCP and for UDP.
    ASSERT_EQ(ProxyProvider::networkSettings().includedRules.size(), 4u);
    EXPECT_TRUE(world.logged("transparent proxy started — intercepting TCP:443 and UDP:443, enforcing 2 deny rules"));
}

TEST(ProxyProvider, ARejectedDocumentIsLoggedAsAnError) {
    ProxyWorld world;
    // The JSON breaks off after the colon. The start still succeeds, and since no earlier load was
    // accepted, the count kept in force is 0.
    world.store.writeRules("{\"default\":");
    ASSERT_EQ(world.start(), std::nullopt);
    const auto records = world.log->records();
    const auto rejected = std::ranges::find_if(records, [](const auto& record) {
        return record.message == "rules document rejected — keeping the 0 deny rules in force";
    });
    ASSERT_NE(rejected, records.end());
    EXPECT_EQ(rejected->level, platform::log::Level::error);
    EXPECT_EQ(rejected->subsystem, ProxyProvider::subsystem());
    EXPECT_EQ(rejected->category, "proxy");
}

// When the settings are refused, startProxy returns before it loads rules or creates the observer
// and the sweep timer. A later stop must cope with that state.
TEST(ProxyProvider, RefusedSettingsLeaveItWithoutRulesOrObserverAndTheStopStillCompletes) {
    ProxyWorld world;
    world.framework->failNextSettings({"refused"});
    EXPECT_EQ(world.start(), ProxyError{"refused"});
    EXPECT_TRUE(world.logged("startProxy failed: refused"));

    // With an observer in place this change would cause a reload and log "rules loaded", so the
    // absence of that line shows that none was made.
    world.writeRules(rulesDocument("Ask", denyRule(chrome, hostScope("a.example"))));
    for (const auto& line : world.logLines()) EXPECT_EQ(line.find("rules loaded"), std::string::npos) << line;

    world.stop(transparent_proxy::StopReason::configurationDisabled);
    // The 9 is the numeric value of configurationDisabled, as stopProxy logs the reason as an
    // integer. Both tables are empty, yet the completion still runs.
    EXPECT_TRUE(world.logged("transparent proxy stopped: reason 9 (0 TCP + 0 UDP relays torn down)"));
}

TEST(ProxyProvider, StopTearsDownEveryRelayAndClosesTheirFlowsWithoutError) {
    ProxyWorld world;
    ASSERT_EQ(world.start(), std::nullopt);
    TcpServer server;
    const auto tcp = world.tcpFlow(chromePid, server.endpoint());
    const auto connection = server.accept();
    ASSERT_TRUE(connection);
    // A pending read shows that the relay is running, so the stop below meets one live relay of
    // each kind instead of racing their start.
    tcp->waitUntil([](const auto& s) { return s.readPending; });
    const auto udp = world.udpFlow(firefoxPid);
    udp->waitUntil([](const auto& s) { return s.readPending; });

    world.stop();
    EXPECT_TRUE(world.logged("transparent proxy stopped: reason 1 (1 TCP + 1 UDP relays torn down)"));
    for (const auto& state : {tcp->state(), udp->state()}) {
        // The closures have to be present before their error is read: an absent closure means the
        // flow is still open, while a closure with no error is a clean end.
        ASSERT_TRUE(state.readClosure && state.writeClosure);
        EXPECT_EQ(state.readClosure->error, std::nullopt);
        EXPECT_EQ(state.writeClosure->error, std::nullopt);
    }
    EXPECT_EQ(world.provider->tcpRelayCount() + world.provider->udpRelayCount(), 0u);
    // The program sent nothing, so the server must read the end of the stream without a single
    // byte before it.
    EXPECT_TRUE(readToEnd(*connection).empty()) << "the server sees the upstream close";
}

// Sends a ClientHello for `host` on a fresh flow; true when the relay blocked it.
bool blockedAfterHello(ProxyWorld& world, const TcpServer& server, const std::string& host) {
    const auto flow = world.tcpFlow(chromePid, server.endpoint());
    const auto connection = server.accept();
    flow->waitUntil([](const auto& s) { return s.readPending; });
    flow->programSends(clientHello(host));
    // The relay's first read takes the ClientHello. A second read means it let the flow go on, and
    // a write closure means it blocked it; waiting for either one keeps the helper from hanging on
    // one of the outcomes.
    const auto state = flow->waitUntil([](const auto& s) { return s.reads >= 2 || s.writeClosure.has_value(); });
    return state.writeClosure.has_value();
}

// Sends the QUIC Initial for `host` on a fresh flow; true when the relay
// blocked it.
bool blockedAfterInitial(ProxyWorld& world, const UdpServer& server, const std::string& host) {
    const auto flow = world.udpFlow(chromePid);
    // Remembers how many reads had been made when the relay was first waiting. If that is 1, a
    // count of 2 after the Initial shows that the flow was let through.
    const int reads = flow->waitUntil([](const auto& s) { return s.readPending; }).reads;
    flow->programSends({{quicInitials(host).front(), server.endpoint()}});
    const auto state =
        flow->waitUntil([&](const auto& s) { return s.reads > reads || s.writeClosure.has_value(); });
    return state.writeClosure.has_value();
}

// A name ending in the root's dot is the same host: browsers send it as the
// user typed it, and servers pick their site without the dot.
TEST(ProxyProvider, AFullyQualifiedServerNameIsJudgedAsTheHostItNames) {
    ProxyWorld world;
    // One domain rule, one host rule and one host rule that is itself written with the final dot,
    // so the dot is tried on both sides of the comparison.
    world.store.writeRules(rulesDocument("Ask", denyRule(chrome, R"({"DomainSuffix":"blocked.test"})") + "," +
                                                    denyRule(chrome, hostScope("co-b.test")) + "," +
                                                    denyRule(chrome, hostScope("dotted.test."))));
    ASSERT_EQ(world.start(), std::nullopt);
    TcpServer tcp;
    UdpServer udp;
    const struct {
        const char* name;
        bool blocked;
        const char* why;
    } cases[] = {
        {"blocked.test.", true, "a domain rule, its own name fully qualified"},
        {"BLOCKED.TEST.", true, "the same in capitals, as a program may send it"},
        {"sub.blocked.test.", true, "a domain rule, a name below it fully qualified"},
        {"co-b.test.", true, "a host rule, the name fully qualified"},
        {"CO-B.TEST.", true, "the same in capitals"},
        {"sub.co-b.test.", false, "a host rule names that host alone"},
        {"dotted.test", true, "a rule written fully qualified covers the name without the dot"},
        {"other.test.", false, "no rule covers it"},
    };
    // TLS and QUIC deliver the name through different relays, so each name is tried through both.
    // For example "sub.co-b.test." loses its dot and is still not "co-b.test", so both must let it
    // through.
    for (const auto& each : cases) {
        EXPECT_EQ(blockedAfterHello(world, tcp, each.name), each.blocked) << "TLS " << each.name << ": " << each.why;
        EXPECT_EQ(blockedAfterInitial(world, udp, each.name), each.blocked) << "QUIC " << each.name << ": " << each.why;
    }
}

// Three loads in a row on one running provider: nothing blocked at first, then one deny rule, then
// a text that cannot be parsed. Each check opens a new flow, so it is judged by the rules of that
// moment.
TEST(ProxyProvider, ARulesChangeAppliesToLaterDecisionsAndAnUnreadableDocumentKeepsTheRules) {
    ProxyWorld world;
    ASSERT_EQ(world.start(), std::nullopt);
    TcpServer server;
    EXPECT_FALSE(blockedAfterHello(world, server, "a.example"));

    world.writeRules(rulesDocument("Ask", denyRule(chrome, hostScope("a.example"))));
    EXPECT_TRUE(world.logged("rules loaded — 1 deny rules in force"));
    EXPECT_TRUE(blockedAfterHello(world, server, "a.example"));

    world.writeRules("not a rules document");
    EXPECT_TRUE(world.logged("rules document rejected — keeping the 1 deny rules in force"));
    // Still blocked, because a rejected document leaves the earlier engine in place as well as its
    // count of 1.
    EXPECT_TRUE(blockedAfterHello(world, server, "a.example"));
}

// The document asks for everything unmatched to be denied, but a load replaces that default with
// SilentAllow, so only a.example is blocked.
TEST(ProxyProvider, ALockdownDocumentStillLetsEveryUnmatchedFlowThrough) {
    ProxyWorld world;
    world.store.writeRules(rulesDocument("SilentDeny", denyRule(chrome, hostScope("a.example"))));
    ASSERT_EQ(world.start(), std::nullopt);
    TcpServer server;
    EXPECT_FALSE(blockedAfterHello(world, server, "b.example"));
    EXPECT_TRUE(blockedAfterHello(world, server, "a.example"));
}

TEST(ProxyProvider, IdleUdpFlowsAreEndedByTheSweep) {
    ProxyWorld world;
    ASSERT_EQ(world.start(), std::nullopt);
    UdpServer server;
    const auto quiet = world.udpFlow(chromePid);
    quiet->programSends({{Bytes{1, 2, 3}, server.endpoint()}});
    // Waiting for the datagram makes sure the relay has handled it before time moves, so its idle
    // period is counted from the start of the test. Three bytes that are no QUIC Initial are
    // passed on all the same.
    ASSERT_TRUE(server.receive());

    // Stops one sweep interval short of the limit. The second advance then brings the quiet flow
    // to exactly the limit, while the busy one, opened in between, has been idle for only 30
    // seconds.
    world.dispatcher->advance(UdpRelay::idleLimit - ProxyProvider::idleSweepInterval);
    const auto busy = world.udpFlow(firefoxPid);
    busy->waitUntil([](const auto& s) { return s.readPending; });
    EXPECT_FALSE(quiet->state().readClosure) << "not idle for the whole limit yet";

    world.dispatcher->advance(ProxyProvider::idleSweepInterval);
    const auto ended = quiet->waitUntil([](const auto& s) { return s.writeClosure.has_value(); });
    ASSERT_TRUE(ended.readClosure && ended.writeClosure);
    EXPECT_EQ(ended.writeClosure->error, std::nullopt);
    EXPECT_FALSE(busy->state().readClosure) << "a flow that began later is not idle yet";
    EXPECT_EQ(world.provider->udpRelayCount(), 1u);
}

}  // namespace
}  // namespace brackenfold::proxy::testing
