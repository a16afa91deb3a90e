/*
 * Runs UDP relays between a simulated browser flow and real loopback UDP servers, and checks what
 * leaves, in which order, and how replies and closes come back. Tests send a batch and wait until
 * the relay asks for the next one, which shows that the batch was decided on and forwarded.
 * Blocked flows ask for no further read, so those tests wait for the flow's closure instead. That
 * nothing was sent is shown by a receive that times out.
 */
#include "proxy/udp_relay.hpp"

#include <gtest/gtest.h>

#include <asio/post.hpp>

#include "proxy/proxy_test_world.hpp"
#include "proxy/relay_loop.hpp"

namespace brackenfold::proxy::testing {
namespace {

// Initial datagrams, each with its own packet number, that all carry the
// same first bytes of a ClientHello: the parser keeps asking for more.
std::vector<Bytes> unfinishedInitials(std::size_t count) {
    using namespace nerit::quic::testing;
    const auto message = nerit::packet::testing::client_hello_for("waiting.example");
    // Only the first 40 bytes of the hello, at offset 0 in each datagram, so more datagrams add no
    // new data and the hello never completes.
    const std::span<const std::uint8_t> start(message.data(), 40);
    std::vector<Bytes> datagrams;
    for (std::uint32_t number = 0; number < count; ++number) {
        datagrams.push_back(seal_client_initial({.packet_number = number}, crypto_frame(0, start)));
    }
    return datagrams;
}

std::vector<Datagram> to(const HostEndpoint& endpoint, const std::vector<Bytes>& payloads) {
    std::vector<Datagram> datagrams;
    for (const auto& payload : payloads) datagrams.push_back({payload, endpoint});
    return datagrams;
}

class UdpRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.store.writeRules(rulesDocument("Ask", denyRule(chrome, hostScope("denied.example"))));
        ASSERT_EQ(world.start(), std::nullopt);
    }

    // Waits for the first pending read, so the relay has opened the flow and is ready before a
    // test sends.
    std::shared_ptr<transparent_proxy::SimulatedUdpFlow> readingFlow() {
        auto flow = world.udpFlow(chromePid);
        flow->waitUntil([](const auto& s) { return s.readPending; });
        return flow;
    }
    // Sends one read's worth and waits until the relay asks for the next.
    static void sendAndWait(transparent_proxy::SimulatedUdpFlow& flow, std::vector<Datagram> datagrams) {
        // Taken before sending, because the read pending now would otherwise satisfy the wait at
        // once. Only a higher count proves the relay finished this batch and came back for more.
        const int reads = flow.state().reads;
        flow.programSends(std::move(datagrams));
        flow.waitUntil([&](const auto& s) { return s.reads > reads && s.readPending; });
    }
    std::vector<Bytes> receivedBy(const UdpServer& at, std::size_t count) {
        std::vector<Bytes> payloads;
        for (std::size_t i = 0; i < count; ++i) {
            const auto datagram = at.receive();
            // Stops at the first datagram that fails to arrive, so a loss gives a shorter list and
            // a failed comparison instead of a wait for each one missing.
            if (!datagram) break;
            payloads.push_back(datagram->first);
        }
        return payloads;
    }

    ProxyWorld world;
    UdpServer server;
};

// The name is complete only with the third datagram. The first two must be held, and releasing
// them must not change their order.
TEST_F(UdpRelayTest, AHelloOverThreeDatagramsIsHeldUntilTheLastThenAllGoOutInOrder) {
    const auto flow = readingFlow();
    const auto initials = quicInitials("allowed.example", 3);
    ASSERT_EQ(initials.size(), 3u);
    sendAndWait(*flow, to(server.endpoint(), {initials[0]}));
    sendAndWait(*flow, to(server.endpoint(), {initials[1]}));
    EXPECT_FALSE(server.receive(100ms)) << "nothing leaves before the decision";

    sendAndWait(*flow, to(server.endpoint(), {initials[2]}));
    EXPECT_EQ(receivedBy(server, 3), initials);
    EXPECT_TRUE(world.logged("QUIC SNI allowed.example → allow"));
}

TEST_F(UdpRelayTest, FourHeldDatagramsWithoutANameAreSentInArrivalOrder) {
    const auto flow = readingFlow();
    const auto held = unfinishedInitials(4);
    // Three datagrams in one batch stay below the limit of four, so they are still held.
    sendAndWait(*flow, to(server.endpoint(), {held[0], held[1], held[2]}));
    EXPECT_FALSE(server.receive(100ms));

    sendAndWait(*flow, to(server.endpoint(), {held[3]}));
    EXPECT_EQ(receivedBy(server, 4), held);
    // Names the denied host on purpose: the relay settled the flow when it gave up waiting, so
    // this passes without being judged.
    const auto later = quicInitials("denied.example");
    sendAndWait(*flow, to(server.endpoint(), later));
    EXPECT_EQ(receivedBy(server, 1), later) << "no inspection after giving up";
}

TEST_F(UdpRelayTest, ADeniedHostSendsNothingEver) {
    const auto flow = readingFlow();
    const auto initials = quicInitials("denied.example", 2);
    sendAndWait(*flow, to(server.endpoint(), {initials[0]}));
    // Sent without waiting for another read, since the name is complete here and a blocked relay
    // does not ask for one.
    flow->programSends(to(server.endpoint(), {initials[1]}));
    const auto state = flow->waitUntil([](const auto& s) { return s.writeClosure.has_value(); });
    // Closed with an error, which the framework passes on to the browser as
    // a refusal, so it falls back to TCP at once.
    EXPECT_EQ(state.writeClosure->error, ProxyError{"The site is blocked."});
    EXPECT_TRUE(world.logged("QUIC SNI denied.example → BLOCK (matched deny rule) — dropping flow"));
    EXPECT_TRUE(eventually([&] { return world.provider->udpRelayCount() == 0; }));
    EXPECT_FALSE(server.receive(200ms));
}

// These bytes can hold no name, so the relay decides with the first datagram and does not wait for
// four.
TEST_F(UdpRelayTest, DatagramsThatAreNotQuicPassAtOnceWithoutANameLine) {
    const auto flow = readingFlow();
    sendAndWait(*flow, to(server.endpoint(), {Bytes{1, 2, 3}}));
    EXPECT_EQ(receivedBy(server, 1), (std::vector<Bytes>{Bytes{1, 2, 3}}));
    for (const auto& line : world.logLines()) EXPECT_FALSE(line.starts_with("QUIC SNI")) << line;
}

TEST_F(UdpRelayTest, RepliesComeBackTaggedWithTheEndpointTheyCameFrom) {
    UdpServer other;
    const auto flow = readingFlow();
    const auto initials = quicInitials("allowed.example");
    sendAndWait(*flow, to(server.endpoint(), initials));
    // The flow was settled by the first batch, so this single byte passes uninspected. Its
    // different endpoint gives it a second upstream socket.
    sendAndWait(*flow, to(other.endpoint(), {Bytes{9}}));
    const auto first = server.receive();
    const auto second = other.receive();
    ASSERT_TRUE(first && second);
    // Each server answers the address it received from, which belongs to the relay's socket for
    // that server. The reply's tag therefore depends on the socket it came in on.
    server.reply({0xA}, first->second);
    other.reply({0xB}, second->second);

    const auto state = flow->waitUntil([](const auto& s) { return s.receivedDatagrams.size() == 2; });
    ASSERT_EQ(state.receivedDatagrams.size(), 2u);
    // The two replies travel over separate sockets and may arrive in either order, so each is
    // matched by its payload and not its position.
    for (const auto& datagram : state.receivedDatagrams) {
        const auto& from = std::get<HostEndpoint>(datagram.endpoint);
        EXPECT_EQ(from, datagram.payload == Bytes{0xA} ? server.endpoint() : other.endpoint());
    }
}

TEST_F(UdpRelayTest, TheBrowsersCloseEmptiesTheTable) {
    const auto flow = readingFlow();
    sendAndWait(*flow, to(server.endpoint(), {Bytes{1}}));
    // Reaches the relay as an empty read without an error, so both directions are expected to
    // close without one.
    flow->programCloses();
    const auto state = flow->waitUntil([](const auto& s) { return s.writeClosure.has_value(); });
    EXPECT_EQ(state.readClosure->error, std::nullopt);
    EXPECT_TRUE(eventually([&] { return world.provider->udpRelayCount() == 0; }));
}

TEST_F(UdpRelayTest, AnAddressRuleAppliesToTheAddressTheInitialWentTo) {
    // Here the name matches no rule. The block can only come from the address the relay passes
    // along with the name, taken from the first held datagram.
    world.writeRules(rulesDocument("Ask", denyRule(chrome, addressScope("127.0.0.1"))));
    const auto flow = readingFlow();
    flow->programSends(to(server.endpoint(), quicInitials("any.example")));
    EXPECT_TRUE(flow->waitUntil([](const auto& s) { return s.writeClosure.has_value(); }).writeClosure);
    EXPECT_FALSE(server.receive(200ms));

    world.writeRules(rulesDocument("Ask", denyRule(chrome, addressScope("0.0.0.0"))));
    // The first flow has ended and a relay judges only once, so the replaced rules need a new flow
    // to take effect.
    const auto other = readingFlow();
    sendAndWait(*other, to(server.endpoint(), quicInitials("any.example")));
    EXPECT_EQ(receivedBy(server, 1).size(), 1u) << "a rule for 0.0.0.0 names no real server";
}

TEST_F(UdpRelayTest, AnUpstreamWhoseReceiveFailedIsReplacedByTheNextDatagram) {
    const auto flow = readingFlow();
    sendAndWait(*flow, to(server.endpoint(), {Bytes{1}}));  // settles the relay: not QUIC
    ASSERT_TRUE(server.receive());

    // Binding a server and letting it go leaves a port where nobody listens, so a datagram sent
    // there is refused.
    HostEndpoint refusing;
    {
        UdpServer gone;
        refusing = gone.endpoint();
    }
    sendAndWait(*flow, to(refusing, {Bytes{2}}));
    // This task is queued behind the one that sends the datagram, so when it has run the second
    // upstream has been made. Without it, the count of 1 below could be seen before that upstream
    // existed, proving nothing.
    std::promise<void> sent;
    asio::post(udpRelayQueue(), [&] { sent.set_value(); });
    sent.get_future().wait();
    // The refusal comes back as an error on that upstream's receive.
    ASSERT_TRUE(eventually([&] { return world.provider->udpUpstreamCount() == 1; }));

    // A server appears at the address; the next datagram must reach it and its
    // reply must reach the browser.
    Socket revived(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in address{.sin_family = AF_INET,
                        .sin_port = htons(static_cast<std::uint16_t>(std::stoi(refusing.port))),
                        .sin_addr = {htonl(INADDR_LOOPBACK)},
                        .sin_zero = {}};
    // Binds the very port that refused before, so the relay sees the same endpoint text and would
    // use the same table key.
    ASSERT_EQ(::bind(revived.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::optional<sockaddr_in> sender;
    // Sends again until one datagram arrives or patience runs out, waiting up to 100 ms after
    // each. Counting starts at 3 so the payloads differ from the two sent earlier.
    for (std::uint8_t attempt = 3; !sender && std::chrono::steady_clock::now() < deadline; ++attempt) {
        sendAndWait(*flow, to(refusing, {Bytes{attempt}}));
        if (readable(revived.fd(), 100ms)) {
            std::uint8_t buffer[16];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ::recvfrom(revived.fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            // The address of the relay's new socket, which the reply must be sent to.
            sender = from;
        }
    }
    ASSERT_TRUE(sender);
    const Bytes reply{0x42};
    ::sendto(revived.fd(), reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&*sender), sizeof *sender);
    const auto state = flow->waitUntil([](const auto& s) { return !s.receivedDatagrams.empty(); });
    ASSERT_EQ(state.receivedDatagrams.size(), 1u) << "the reply reached the browser";
    // The tag must be the endpoint the browser addressed. A reply arriving at all shows that the
    // replacement socket is being read, not just written to.
    EXPECT_EQ(state.receivedDatagrams.front(), (Datagram{reply, refusing}));
}

}  // namespace
}  // namespace brackenfold::proxy::testing
