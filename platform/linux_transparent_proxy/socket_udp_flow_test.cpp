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

TEST(SocketUdpFlow, EachServerTheProgramWritesToDrawsOnItsUsersShareUntilTheFlowLetsGoOfIt) {
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::thread thread([&] { io.run(); });
    // Room for one server's two sockets for the user.
    DescriptorBudget budget(DescriptorBudget::reserved + 4);
    const uid_t user = 7;
    const auto flow = std::make_shared<SocketUdpFlow>(
        io.get_executor(), asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 40000), [](int) { return std::nullopt; }, [&] { return budget.take(user, 2); });
    const HostEndpoint first{"192.0.2.1", "443"};
    const HostEndpoint second{"192.0.2.2", "443"};

    flow->deliver({{1}, first});
    flow->deliver({{2}, second});
    flow->deliver({{3}, first});
    EXPECT_EQ(nextRead(*flow), (std::vector<Datagram>{{{1}, first}, {{3}, first}}))
        << "a datagram past the user's share was not lost";
    EXPECT_EQ(budget.heldBy(user), 2U);

    // The carrier closed its socket to the first server: its room goes to
    // the next one.
    flow->forgetServer({asio::ip::make_address("192.0.2.1"), 443});
    EXPECT_EQ(budget.heldBy(user), 0U);
    flow->deliver({{4}, second});
    EXPECT_EQ(nextRead(*flow), (std::vector<Datagram>{{{4}, second}}));
    EXPECT_EQ(budget.heldBy(user), 2U);

    flow->closeRead(std::nullopt);
    flow->closeWrite(std::nullopt);
    EXPECT_EQ(budget.heldBy(user), 0U) << "an ended flow still holds its servers' share";
    work.reset();
    thread.join();
}

// While its process is being found, nothing reads the flow: a program that
// floods meanwhile is kept to a bounded backlog, its first datagrams first.
TEST(SocketUdpFlow, DatagramsNobodyReadsYetAreKeptOnlyUpToALimit) {
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::thread thread([&] { io.run(); });
    const auto flow = std::make_shared<SocketUdpFlow>(
        io.get_executor(), asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 40000), [](int) { return std::nullopt; });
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
    work.reset();
    thread.join();
}

}  // namespace
}  // namespace brackenfold::platform::linux_transparent_proxy
