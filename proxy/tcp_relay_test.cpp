/*
 * Drives TCP relays with a simulated browser flow on one side and a real loopback server socket on
 * the other, then checks the bytes each side got, how the flow was closed and which log lines
 * appeared. The fixture starts a world with one deny rule for denied.example, and its helper pairs
 * a flow with the accepted server socket. The deadline tests build their own world because they
 * need a short hello deadline, and the last test creates relays directly, without a provider.
 * Results arrive from other threads, so tests wait on the flow's state or poll before they assert.
 */
#include "proxy/tcp_relay.hpp"

#include <gtest/gtest.h>
#include <netinet/tcp.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "proxy/endpoint_text.hpp"
#include "proxy/proxy_test_world.hpp"

namespace brackenfold::proxy::testing {
namespace {

// The values step by 7 modulo 256, so seed 1 gives 1, 8, 15 and so on, and the sequence repeats
// only after 256 bytes. Lost, doubled or reordered chunks therefore show up in a comparison unless
// they shift the data by a multiple of 256. Different seeds keep request and response apart.
Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return bytes;
}

Bytes concatenated(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// This process's TCP sockets connected to `port`.
std::vector<int> tcpSocketsWithPeerPort(std::uint16_t port) {
    std::vector<int> found;
    // Linux names each entry here after an open descriptor of the process, which is why the file
    // name parses as a number.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int descriptor = std::stoi(entry.path().filename().string());
        int protocol = 0;
        socklen_t length = sizeof protocol;
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        // The order filters step by step: getsockopt fails for descriptors that are not sockets,
        // the protocol check leaves out UDP, and getpeername fails for sockets without a peer,
        // such as a listener. The port compared is the peer's, so the server's accepted end, whose
        // peer is the relay's own temporary port, does not match.
        if (::getsockopt(descriptor, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) == 0 && protocol == IPPROTO_TCP &&
            ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 &&
            ntohs(peer.sin_port) == port) {
            found.push_back(descriptor);
        }
    }
    return found;
}

class TcpRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Written before the start, so the tests begin with denied.example blocked for this
        // browser while other names, such as allowed.example, get through.
        world.store.writeRules(rulesDocument("Ask", denyRule(chrome, hostScope("denied.example"))));
        ASSERT_EQ(world.start(), std::nullopt);
    }

    // A claimed browser flow whose relay is connected and reading.
    std::pair<std::shared_ptr<transparent_proxy::SimulatedTcpFlow>, Socket> relayed() {
        auto flow = world.tcpFlow(chromePid, server.endpoint());
        auto connection = server.accept();
        EXPECT_TRUE(connection);
        // Without this wait a test could send or reset while the relay is still between connecting
        // and its first read.
        flow->waitUntil([](const auto& s) { return s.readPending; });
        return {std::move(flow), std::move(*connection)};
    }

    // Polls instead of reading the count once, so a test does not depend on the relay having left
    // the provider by the moment the flow's closure becomes visible.
    bool relayGone() {
        return eventually([&] { return world.provider->tcpRelayCount() == 0; });
    }

    ProxyWorld world;
    TcpServer server;
};

TEST_F(TcpRelayTest, AnAllowedFlowIsRelayedByteForByteBothWaysUntilTheServerCloses) {
    auto [flow, connection] = relayed();
    const auto hello = clientHello("allowed.example");
    const auto request = pattern(100'000, 1);
    flow->programSends(hello);
    flow->programSends(request);
    // readToEnd returns only at end of stream, so the browser's side must finish sending first.
    // The relay has to pass that half-close on to the server.
    flow->programClosesSending();
    EXPECT_EQ(readToEnd(connection), concatenated({hello, request}));

    // 300,000 bytes cannot travel in one segment, so the answer has to be carried in several
    // pieces and kept in order.
    const auto response = pattern(300'000, 2);
    sendAll(connection, response);
    // Assigning an empty Socket closes the server's end, which is what ends the answer. The flow
    // may be closed for writing only after the last byte was delivered.
    connection = Socket();
    const auto state = flow->waitUntil([](const auto& s) { return s.writeClosure.has_value(); });
    EXPECT_EQ(state.receivedBytes, response) << "everything written before the close";
    ASSERT_TRUE(state.readClosure);
    EXPECT_EQ(state.readClosure->error, std::nullopt);
    EXPECT_EQ(state.writeClosure->error, std::nullopt);
    EXPECT_TRUE(relayGone());
    EXPECT_TRUE(world.logged("SNI allowed.example → allow"));
    EXPECT_TRUE(world.logged("intercept TCP " + chrome + " → 127.0.0.1:" + server.endpoint().port));
    EXPECT_TRUE(world.logged("flow open [127.0.0.1] — pumping"));
}

TEST_F(TcpRelayTest, TheUpstreamConnectionPassesSmallWritesOnAtOnce) {
    auto [flow, connection] = relayed();
    const auto serverPort = static_cast<std::uint16_t>(std::stoi(server.endpoint().port));
    const auto upstream = tcpSocketsWithPeerPort(serverPort);
    // One connection was made by the helper, so exactly one descriptor should have the server's
    // port as its peer. More or fewer would make the option check below look at the wrong socket.
    ASSERT_EQ(upstream.size(), 1U);
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(::getsockopt(upstream.front(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_NE(noDelay, 0) << "a ClientHello's last segment waits for the server's acknowledgement";
}

// Uses a 300 ms deadline in real time. Two flows run side by side so that the same world shows
// both results: the deadline ends one and leaves the other alone.
TEST(TcpRelayHelloDeadline, ABrowserFlowWithoutAClientHelloInTimeIsClosedAndOneThatSentItIsNot) {
    ProxyWorld world(std::chrono::milliseconds(300));
    world.store.writeRules(rulesDocument("Ask", denyRule(chrome, hostScope("denied.example"))));
    ASSERT_EQ(world.start(), std::nullopt);
    TcpServer server;
    // Half a ClientHello, and then nothing.
    const auto stalled = world.tcpFlow(chromePid, server.endpoint());
    auto stalledConnection = server.accept();
    ASSERT_TRUE(stalledConnection);
    const auto hello = clientHello("allowed.example");
    // Twenty bytes are too few for a whole hello, so the relay can neither judge the name nor rule
    // it out, and only the deadline ends the flow.
    stalled->programSends(Bytes(hello.begin(), hello.begin() + 20));
    // A whole one: decided, so the deadline no longer applies.
    const auto talking = world.tcpFlow(chromePid, server.endpoint());
    auto talkingConnection = server.accept();
    ASSERT_TRUE(talkingConnection);
    talking->programSends(hello);

    const auto closed = stalled->waitUntil([](const auto& s) { return s.writeClosure.has_value(); });
    ASSERT_TRUE(closed.writeClosure);
    EXPECT_TRUE(world.logged("no ClientHello in time [127.0.0.1] — closing flow"));
    // Twice the deadline, counted from after the first flow closed, so a timer still running for
    // the second flow would have fired by the check below.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_FALSE(talking->state().writeClosure) << "a decided flow has no deadline";
    // One relay remains: the stalled one has left the provider and the decided one is still
    // carrying its connection.
    EXPECT_EQ(world.provider->tcpRelayCount(), 1U);
}

// Connections that never send a ClientHello come as fast as a program opens
// them: the line for them is written once an interval, and the next one
// counts those left out.
TEST(TcpRelayHelloDeadline, ItsLineIsWrittenOnceAnIntervalAndCountsTheFlowsLeftOut) {
    // The 50 ms deadline runs out without the world's clock being moved. Only the spacing of the
    // log lines follows that clock, so the test can step through an interval at once.
    ProxyWorld world(std::chrono::milliseconds(50));
    ASSERT_EQ(world.start(), std::nullopt);
    TcpServer server;
    // Opens all the flows before waiting for any, so their deadlines run together. Returning only
    // after each flow is closed means the relay has dealt with all of them before the lines are
    // counted.
    const auto stallAndClose = [&](int count) {
        std::vector<std::shared_ptr<transparent_proxy::SimulatedTcpFlow>> flows;
        for (int i = 0; i < count; ++i) flows.push_back(world.tcpFlow(chromePid, server.endpoint()));
        for (const auto& flow : flows) flow->waitUntil([](const auto& s) { return s.writeClosure.has_value(); });
    };
    const auto deadlineLines = [&] {
        return std::ranges::count_if(world.logLines(),
                                     [](const std::string& line) { return line.starts_with("no ClientHello in time"); });
    };

    // The first of the three flows writes the line and the other two are only counted.
    stallAndClose(3);
    EXPECT_EQ(deadlineLines(), 1);
    // One second short of the interval, so the fourth flow is left out as well. That brings the
    // count to 2 + 1 = 3.
    world.clock->advance(PacedLines::interval - 1s);
    stallAndClose(1);
    EXPECT_EQ(deadlineLines(), 1) << "still within the interval";

    // The last second completes the interval. The fifth flow's line is written and reports the 3
    // left out before it, not itself.
    world.clock->advance(1s);
    stallAndClose(1);
    EXPECT_EQ(deadlineLines(), 2);
    EXPECT_TRUE(world.logged("no ClientHello in time [127.0.0.1] — closing flow (and 3 more since the last such line)"));
}

// A browser opens connections all the time: those let through are written
// at debug level, a block is still a notice.
TEST_F(TcpRelayTest, ABrowserConnectionIsLoggedAtDebugLevelUnlessItIsBlocked) {
    // Collects whatever is not at debug level, so an unexpected error line fails the comparison
    // just as a stray notice would. The starting index skips what was logged before the test's own
    // traffic.
    const auto noticesSince = [&](std::size_t from) {
        const auto records = world.log->records();
        std::vector<std::string> notices;
        for (std::size_t i = from; i < records.size(); ++i) {
            if (records[i].level != platform::log::Level::debug) notices.push_back(records[i].message);
        }
        return notices;
    };
    const std::size_t before = world.log->records().size();
    {
        auto [flow, connection] = relayed();
        flow->programSends(clientHello("allowed.example"));
        flow->programClosesSending();
        // Reading to the end proves the hello was judged and relayed, so its log line exists
        // before the checks below. Leaving the scope then closes the server's end.
        readToEnd(connection);
    }
    UdpServer udp;
    const auto quic = world.udpFlow(chromePid);
    quic->programSends({{quicInitials("allowed.example").front(), udp.endpoint()}});
    // The UDP relay writes its name line before it forwards the held datagrams, so once one
    // arrives here the line has been logged.
    ASSERT_TRUE(udp.receive());
    EXPECT_TRUE(world.logged("SNI allowed.example → allow"));
    EXPECT_TRUE(world.logged("QUIC SNI allowed.example → allow"));
    EXPECT_EQ(noticesSince(before), std::vector<std::string>{});

    auto [denied, connection] = relayed();
    denied->programSends(clientHello("denied.example"));
    denied->waitUntil([](const auto& s) { return s.writeClosure.has_value(); });
    // Still counted from the same starting index: the two allowed connections and the blocked one
    // together leave this single line above debug level.
    EXPECT_EQ(noticesSince(before),
              std::vector<std::string>{"SNI denied.example → BLOCK (matched deny rule) — dropping flow"});
}

// The hello is cut after 10 and after 100 bytes, so the first two chunks arrive before the relay
// can know the name. The server must see its connection end without having received them.
TEST_F(TcpRelayTest, ADeniedHostIsClosedBeforeAnyByteOfItsHelloReachesTheServer) {
    auto [flow, connection] = relayed();
    const auto hello = clientHello("denied.example");
    const Bytes first(hello.begin(), hello.begin() + 10);
    const Bytes second(hello.begin() + 10, hello.begin() + 100);
    const Bytes last(hello.begin() + 100, hello.end());
    flow->programSends(first);
    flow->programSends(second);
    flow->programSends(last);

    const auto state = flow->waitUntil([](const auto& s) { return s.writeClosure.has_value(); });
    ASSERT_TRUE(state.readClosure);
    EXPECT_EQ(state.readClosure->error, std::nullopt);
    EXPECT_EQ(state.writeClosure->error, std::nullopt);
    EXPECT_TRUE(readToEnd(connection).empty()) << "earlier chunks are held until the name is judged";
    EXPECT_TRUE(world.logged("SNI denied.example → BLOCK (matched deny rule) — dropping flow"));
    EXPECT_TRUE(relayGone());
}

// `message` in TLS records of `recordSize` bytes each.
Bytes inRecords(const Bytes& message, std::size_t recordSize) {
    using nerit::packet::testing::tls_record;
    Bytes records;
    for (std::size_t at = 0; at < message.size(); at += recordSize) {
        const auto record = tls_record(std::span(message).subspan(at, std::min(recordSize, message.size() - at)));
        records.insert(records.end(), record.begin(), record.end());
    }
    return records;
}

// `bytes` cut into writes of `size` bytes.
std::vector<Bytes> inWrites(const Bytes& bytes, std::size_t size) {
    std::vector<Bytes> writes;
    for (std::size_t at = 0; at < bytes.size(); at += size) {
        writes.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + size)));
    }
    return writes;
}

// However a program cuts its ClientHello into writes and records, nothing of
// it reaches the server before the name is judged; a hello that cannot be
// read is refused, not relayed.
TEST_F(TcpRelayTest, AHelloInPiecesIsHeldUntilJudgedAndOneThatCannotBeReadIsRefused) {
    using nerit::packet::testing::client_hello_for;
    using nerit::packet::testing::tls_record_of;
    // allowed expects each sent byte at the server. blocked and refused both expect none and a
    // closed flow, but differ in whether the program also stops sending.
    enum class Outcome { allowed, blocked, refused };
    // These are bare handshake messages, which inRecords then wraps. The large one does not fit
    // into a single 16,384-byte record, so its records have to be joined before the hello can be
    // read.
    const auto denied = client_hello_for("denied.example");
    const auto large = client_hello_for("denied.example", 20'000);
    const auto alert = tls_record_of(21, Bytes{1, 0});
    const struct {
        const char* why;
        std::vector<Bytes> writes;
        std::chrono::milliseconds pause;
        Outcome outcome;
    } cases[] = {
        {"one-byte writes", inWrites(clientHello("denied.example"), 1), 0ms, Outcome::blocked},
        {"records of a large hello 100 ms apart, the first a whole 16,389 bytes",
         inWrites(inRecords(large, 16384), 16389), 100ms, Outcome::blocked},
        {"a hello of one-byte records", inWrites(inRecords(denied, 1), 512), 0ms, Outcome::blocked},
        {"the same, allowed, goes out whole", inWrites(inRecords(client_hello_for("allowed.example"), 1), 512), 0ms,
         Outcome::allowed},
        {"a hello over 64 KiB", inWrites(inRecords(client_hello_for("denied.example", 70'000), 16384), 16389), 0ms,
         Outcome::refused},
        {"a warning alert record first", {concatenated({alert, clientHello("denied.example")})}, 0ms, Outcome::refused},
        {"11 KB in one-byte records, past what is held",
         inWrites(inRecords(client_hello_for("denied.example", 11'000), 1), 4096), 0ms, Outcome::refused},
        {"half a hello, then the program stops sending", {inWrites(clientHello("denied.example"), 100).front()}, 0ms,
         Outcome::refused},
    };
    // Each case gets a flow and connection of its own, so what an earlier case held or decided
    // cannot carry over. In the case of 11,000 message bytes, one-byte records make about 66,000
    // bytes to hold, six times the message itself.
    for (const auto& each : cases) {
        auto [flow, connection] = relayed();
        Bytes sent;
        for (const auto& write : each.writes) {
            // Pauses only between writes: nothing has been sent before the first one, so there is
            // no gap to make.
            if (each.pause > 0ms && !sent.empty()) std::this_thread::sleep_for(each.pause);
            flow->programSends(write);
            sent.insert(sent.end(), write.begin(), write.end());
        }
        // An allowed case needs the half-close for readToEnd to return, and the half hello is
        // refused because the input stops there. Blocked cases keep the sending side open, which
        // proves that judging the name closes the flow and not the end of the input.
        if (each.outcome != Outcome::blocked) flow->programClosesSending();
        const auto received = readToEnd(connection);
        if (each.outcome == Outcome::allowed) {
            EXPECT_EQ(received, sent) << each.why;
            continue;
        }
        EXPECT_EQ(received.size(), 0u) << each.why;
        // An empty read only shows that the server's connection ended. This checks that the
        // browser's side was closed too.
        EXPECT_TRUE(flow->waitUntil([](const auto& s) { return s.writeClosure.has_value(); }).writeClosure) << each.why;
    }
    EXPECT_TRUE(world.logged("unreadable ClientHello [127.0.0.1] — refusing flow"));
    EXPECT_TRUE(relayGone());
}

TEST_F(TcpRelayTest, AHelloWithEarlyDataInOneLargeChunkIsStillJudged) {
    auto [flow, connection] = relayed();
    auto chunk = clientHello("denied.example");
    // Growing the vector keeps the hello at the front and appends 20,000 filler bytes, so one read
    // delivers much more than the hello. The extra bytes must neither hide the name nor get out
    // ahead of the decision.
    chunk.resize(chunk.size() + 20'000, 0x17);
    flow->programSends(chunk);
    flow->waitUntil([](const auto& s) { return s.writeClosure.has_value(); });
    EXPECT_TRUE(readToEnd(connection).empty());
    EXPECT_TRUE(world.logged("SNI denied.example → BLOCK (matched deny rule) — dropping flow"));
}

// The first bytes settle the flow as not TLS. The hello sent after them names the denied host and
// still has to arrive, since a settled flow is passed on without another look.
TEST_F(TcpRelayTest, BytesThatAreNotTlsPassAndAreNeverInspectedAgain) {
    auto [flow, connection] = relayed();
    const std::string text = "GET / HTTP/1.1\r\nHost: denied.example\r\n\r\n";
    const Bytes request(text.begin(), text.end());
    const auto hello = clientHello("denied.example");
    flow->programSends(request);
    flow->programSends(hello);
    flow->programClosesSending();
    EXPECT_EQ(readToEnd(connection), concatenated({request, hello}));
    // Both outcomes of a name check log a line with this prefix, so its absence shows that the
    // second write was not judged.
    for (const auto& line : world.logLines()) EXPECT_FALSE(line.starts_with("SNI ")) << line;
}

TEST_F(TcpRelayTest, AHalfClosedBrowserStillGetsTheWholeAnswer) {
    auto [flow, connection] = relayed();
    flow->programSends(clientHello("allowed.example"));
    flow->programClosesSending();
    // Returns once the browser's half-close has reached the server, so the check below looks at
    // the flow after that direction has ended and not before.
    readToEnd(connection);
    EXPECT_FALSE(flow->state().writeClosure) << "the browser's half-close ends only its direction";

    const auto answer = pattern(70'000, 3);
    sendAll(connection, answer);
    connection = Socket();
    const auto state = flow->waitUntil([](const auto& s) { return s.writeClosure.has_value(); });
    EXPECT_EQ(state.receivedBytes, answer);
    EXPECT_EQ(state.writeClosure->error, std::nullopt);
}

TEST_F(TcpRelayTest, ARefusedConnectionClosesTheFlowWithTheErrorAndNeverOpensIt) {
    // A server is created and destroyed just to learn a port where nobody listens any more, so
    // connecting there is refused. The fixture's helper cannot be used, because it waits for an
    // accepted connection.
    HostEndpoint closed;
    {
        TcpServer gone;
        closed = gone.endpoint();
    }
    const auto flow = world.tcpFlow(chromePid, closed);
    const auto state = flow->waitUntil([](const auto& s) { return s.writeClosure.has_value(); });
    // The flow is opened only once the upstream is connected, so a refusal has to reach the
    // browser as a close with an error.
    EXPECT_FALSE(state.opened);
    ASSERT_TRUE(state.readClosure && state.readClosure->error && state.writeClosure->error);
    EXPECT_TRUE(world.logged("relay upstream.connect [127.0.0.1]: " + state.writeClosure->error->localizedDescription));
    EXPECT_TRUE(relayGone());
}

TEST_F(TcpRelayTest, AServerResetClosesTheFlowWithAnError) {
    auto [flow, connection] = relayed();
    // Lingering for zero seconds makes the close send a reset instead of an orderly end. An
    // orderly close ends the flow without an error, as the first test shows; a reset must not look
    // like that.
    const linger abort{.l_onoff = 1, .l_linger = 0};
    ::setsockopt(connection.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    connection = Socket();
    const auto state = flow->waitUntil([](const auto& s) { return s.writeClosure.has_value(); });
    ASSERT_TRUE(state.writeClosure->error);
    EXPECT_TRUE(relayGone());
}

TEST_F(TcpRelayTest, FlowFailuresFromBothSidesAtOnceFinishEachRelayOnce) {
    std::vector<std::pair<std::shared_ptr<transparent_proxy::SimulatedTcpFlow>, Socket>> pairs;
    // All 20 pairs are connected before any of them fails, so the failures below come close
    // together across many relays.
    for (int i = 0; i < 20; ++i) pairs.push_back(relayed());
    const linger abort{.l_onoff = 1, .l_linger = 0};
    for (auto& [flow, connection] : pairs) {
        // The browser's read failure and the server's reset are set off back to back, so either
        // may reach the relay first.
        flow->failNextRead({"browser gone"});
        ::setsockopt(connection.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        connection = Socket();
        flow->programSends({1});
    }
    for (auto& [flow, connection] : pairs) {
        // Whichever failure wins, the flow must end with an error, and the relay must still leave
        // the provider exactly as with a single failure.
        EXPECT_TRUE(flow->waitUntil([](const auto& s) { return s.writeClosure.has_value(); }).writeClosure->error);
    }
    EXPECT_TRUE(relayGone());
}

// Ending a relay from several threads at once, as a block on a framework
// thread and a server close on the relay queue can: it finishes once.
TEST(TcpRelay, EndingFromManyThreadsAtOnceFinishesOnce) {
    const auto threads = std::make_shared<platform::dispatch::AsioDispatcher>(1);
    TcpServer server;
    const auto destination = *tcpDestination(server.endpoint());
    std::atomic<int> finishes = 0;
    // One round may miss the overlap, so the race is repeated 200 times, each with a new relay and
    // flow.
    for (int round = 0; round < 200; ++round) {
        const auto relay = TcpRelay::create({
            .flow = std::make_shared<transparent_proxy::SimulatedTcpFlow>(threads, server.endpoint(), std::nullopt),
            .destination = destination,
            .remoteHost = "127.0.0.1",
            .log = {std::make_shared<platform::log::CapturingSink>(), "test", "proxy"},
            .decide = [](const std::string&) { return false; },
            .onFinish = [&](const TcpRelay&) { ++finishes; },
        });
        // The threads spin on this flag so that their close calls start as nearly together as
        // possible, instead of one after another as the threads are created.
        std::atomic<bool> go = false;
        std::vector<std::thread> enders;
        for (int i = 0; i < 4; ++i) {
            enders.emplace_back([&] {
                while (!go) {
                }
                relay->close();
            });
        }
        go = true;
        // The threads refer to this round's flag and relay, so they must be done before the round
        // ends and both go away.
        for (auto& ender : enders) ender.join();
    }
    // 200 rounds with 4 calls each make 800 close calls, and each relay may report its end once.
    EXPECT_EQ(finishes, 200);
}

}  // namespace
}  // namespace brackenfold::proxy::testing
