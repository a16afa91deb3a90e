#include "platform/linux_transparent_proxy/socket_udp_flow.hpp"

#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <future>
#include <thread>

namespace brackenfold::platform::linux_transparent_proxy {
namespace {

using transparent_proxy::Datagram;
using transparent_proxy::HostEndpoint;

// The datagrams one read of the flow gives.
std::vector<Datagram> nextRead(SocketUdpFlow& flow) {
    std::promise<std::vector<Datagram>> read;
    flow.readDatagrams([&](std::vector<Datagram> datagrams, auto) { read.set_value(std::move(datagrams)); });
    return read.get_future().get();
}

// A context run on a thread of its own while in scope, where the flows'
// completions go.
struct Carrier {
    Carrier() : thread([this] { io.run(); }) {}
    ~Carrier() {
        work.reset();
        thread.join();
    }
    // A flow of the program at 127.0.0.1:40000, drawing on `lease` when given.
    std::shared_ptr<SocketUdpFlow> flow(SocketUdpFlow::LeaseDescriptors lease = {}) {
        return std::make_shared<SocketUdpFlow>(io.get_executor(),
                                               asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 40000),
                                               [](int) { return std::nullopt; }, std::move(lease));
    }

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    std::thread thread;
};

TEST(SocketUdpFlow, EachServerTheProgramWritesToDrawsOnItsUsersShareUntilTheFlowLetsGoOfIt) {
    // Room for one socket of the user's: the proxy's own to one server,
    // which holds no other while the server never answers.
    DescriptorBudget budget(DescriptorBudget::reserved + 2);
    const uid_t user = 7;
    Carrier carrier;
    const auto flow = carrier.flow([&](std::size_t count) { return budget.take(user, count); });
    const HostEndpoint first{"192.0.2.1", "443"};
    const HostEndpoint second{"192.0.2.2", "443"};

    EXPECT_TRUE(flow->deliver({{1}, first}));
    EXPECT_FALSE(flow->deliver({{2}, second})) << "a datagram past the user's share was not lost";
    EXPECT_TRUE(flow->deliver({{3}, first}));
    EXPECT_EQ(nextRead(*flow), (std::vector<Datagram>{{{1}, first}, {{3}, first}}));
    EXPECT_EQ(budget.heldBy(user), 1U);

    // The carrier closed its socket to the first server: its room goes to
    // the next one.
    flow->forgetServer({asio::ip::make_address("192.0.2.1"), 443});
    EXPECT_EQ(budget.heldBy(user), 0U);
    EXPECT_TRUE(flow->deliver({{4}, second}));
    EXPECT_EQ(nextRead(*flow), (std::vector<Datagram>{{{4}, second}}));
    EXPECT_EQ(budget.heldBy(user), 1U);

    flow->closeRead(std::nullopt);
    flow->closeWrite(std::nullopt);
    EXPECT_EQ(budget.heldBy(user), 0U) << "an ended flow still holds its servers' share";
}

// Room for another flow comes from the socket to the server quiet longest
// where whoever carries the flow can close it alone, and otherwise from the
// whole flow, which then ends; never from what was busy since the cutoff.
TEST(SocketUdpFlow, RoomIsMadeFromTheServerQuietLongestOrTheWholeFlow) {
    DescriptorBudget budget(DescriptorBudget::reserved + 100);
    const uid_t user = 7;
    Carrier carrier;
    const auto makeFlow = [&] { return carrier.flow([&](std::size_t count) { return budget.take(user, count); }); };
    const HostEndpoint first{"192.0.2.1", "443"};
    const HostEndpoint second{"192.0.2.2", "443"};
    const auto later = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(1); };

    const auto carried = makeFlow();
    std::vector<asio::ip::udp::endpoint> closed;
    carried->setServerCloser([&](const asio::ip::udp::endpoint& server) { closed.push_back(server); });
    EXPECT_EQ(carried->quietSince(), std::nullopt) << "a flow that holds nothing has no room to give";
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(carried->deliver({{1}, first}));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(carried->deliver({{2}, second}));
    EXPECT_LT(carried->quietSince(), carried->lastActivity()) << "the first server has been quiet longest";
    EXPECT_FALSE(carried->makeRoom(before)) << "both servers saw a datagram since the cutoff";
    EXPECT_TRUE(carried->makeRoom(later()));
    EXPECT_EQ(closed, (std::vector<asio::ip::udp::endpoint>{{asio::ip::make_address("192.0.2.1"), 443}}));
    EXPECT_EQ(budget.heldBy(user), 1U);

    const auto whole = makeFlow();
    ASSERT_TRUE(whole->deliver({{3}, first}));
    EXPECT_EQ(whole->quietSince(), whole->lastActivity());
    EXPECT_TRUE(whole->makeRoom(later()));
    EXPECT_EQ(budget.heldBy(user), 1U) << "the ended flow still holds its room";
    EXPECT_EQ(nextRead(*whole), (std::vector<Datagram>{{{3}, first}})) << "what it sent was not passed on";
    EXPECT_EQ(nextRead(*whole), std::vector<Datagram>{}) << "the flow did not end";

    for (const auto& flow : {carried, whole}) {
        flow->closeRead(std::nullopt);
        flow->closeWrite(std::nullopt);
    }
}

// While its process is being found, nothing reads the flow: a program that
// floods meanwhile is kept to a bounded backlog, its first datagrams first.
TEST(SocketUdpFlow, DatagramsNobodyReadsYetAreKeptOnlyUpToALimit) {
    Carrier carrier;
    const auto flow = carrier.flow();
    const HostEndpoint server{"192.0.2.1", "443"};
    for (std::size_t index = 0; index < SocketUdpFlow::waitingLimit + 10; ++index) {
        flow->deliver({{static_cast<std::uint8_t>(index)}, server});
    }
    const auto waited = nextRead(*flow);
    ASSERT_EQ(waited.size(), SocketUdpFlow::waitingLimit);
    EXPECT_EQ(waited.front().payload, (transparent_proxy::Bytes{0}));
    // Once read, new ones are kept again.
    flow->deliver({{1, 2}, server});
    EXPECT_EQ(nextRead(*flow), (std::vector<Datagram>{{{1, 2}, server}}));
    flow->closeRead(std::nullopt);
    flow->closeWrite(std::nullopt);
}

}  // namespace
}  // namespace brackenfold::platform::linux_transparent_proxy
