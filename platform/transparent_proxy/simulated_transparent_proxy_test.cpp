/*
 * Runs the in-process proxy framework against a small echo provider, with callbacks arriving on
 * the dispatcher's threads and not on the test's. Three tests try to start the framework and offer
 * it flows, checking which are claimed, declined or left unseen. The last one drives a bare flow
 * with no provider at all. A test that depends on a callback blocks on a promise or on waitUntil
 * before it checks the outcome.
 */
#include "platform/transparent_proxy/simulated_transparent_proxy.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "platform/dispatch/asio_dispatcher.hpp"

namespace brackenfold::platform::transparent_proxy {
namespace {

using Disposition = SimulatedFlowState::Disposition;

// Claims TCP flows and echoes the first chunk back; declines the rest.
class EchoProvider final : public TransparentProxyProvider {
public:
    explicit EchoProvider(TransparentProxyFramework& framework) : framework_(framework) {}

    void startProxy(ErrorCompletion completion) override {
        // The start's own completion is handed to the settings call, so the start succeeds or
        // fails with the settings. That is how an error set by failNextSettings comes out of
        // start().
        framework_.setTunnelNetworkSettings({.includedRules = {{.remoteNetwork = "0.0.0.0", .remotePort = "443"}}},
                                            std::move(completion));
    }
    void stopProxy(StopReason, std::function<void()> completion) override { completion(); }
    // Returns the claim at once while the open, read, write and close steps go on through
    // completions. Each lambda holds the flow by shared_ptr, which keeps it alive between steps.
    bool handleNewFlow(const std::shared_ptr<AppProxyFlow>& flow) override {
        const auto tcp = std::dynamic_pointer_cast<TcpFlow>(flow);
        if (!tcp) return false;
        tcp->open([tcp](std::optional<ProxyError> error) {
            if (error) return;
            tcp->readData([tcp](Bytes data, std::optional<ProxyError>) {
                // Closing the write side marks the end of the echo; the test waits for that
                // closure.
                tcp->write(std::move(data), [tcp](std::optional<ProxyError>) { tcp->closeWrite(std::nullopt); });
            });
        });
        return true;
    }

private:
    TransparentProxyFramework& framework_;
};

class SimulatedTransparentProxyTest : public ::testing::Test {
protected:
    // Turns the asynchronous start into a blocking call. Capturing the promise by reference works
    // because get() holds this frame until the completion has set it.
    std::optional<ProxyError> start() {
        framework->install([](TransparentProxyFramework& host) { return std::make_shared<EchoProvider>(host); });
        std::promise<std::optional<ProxyError>> started;
        framework->start([&](std::optional<ProxyError> error) { started.set_value(std::move(error)); });
        return started.get_future().get();
    }

    std::shared_ptr<dispatch::AsioDispatcher> dispatcher = std::make_shared<dispatch::AsioDispatcher>(2);
    // Built from the dispatcher, so it must stay declared after it.
    std::shared_ptr<SimulatedTransparentProxy> framework = SimulatedTransparentProxy::create(dispatcher);
};

TEST_F(SimulatedTransparentProxyTest, FlowsBeforeASuccessfulStartNeverReachTheProvider) {
    const auto early = framework->offerTcpFlow(HostEndpoint{"127.0.0.1", "443"}, std::nullopt);
    // Has to be set before start(), as it applies to the next settings the provider sends.
    framework->failNextSettings({"refused"});
    EXPECT_EQ(start(), ProxyError{"refused"});
    EXPECT_FALSE(framework->offering());
    EXPECT_EQ(early->state().disposition, Disposition::unseen);
}

TEST_F(SimulatedTransparentProxyTest, AClaimedFlowMovesBytesBothWays) {
    ASSERT_EQ(start(), std::nullopt);
    ASSERT_TRUE(framework->appliedSettings());
    const auto flow = framework->offerTcpFlow(HostEndpoint{"127.0.0.1", "443"}, std::nullopt);
    flow->programSends({1, 2, 3});
    // The provider's work on a claimed flow may run to its end on the
    // framework's other thread before the claim itself is recorded, as with
    // any framework that calls back from threads of its own: wait for both.
    const auto state = flow->waitUntil(
        [](const auto& s) { return s.writeClosure.has_value() && s.disposition != Disposition::deciding; });
    EXPECT_EQ(state.disposition, Disposition::claimed);
    EXPECT_EQ(state.receivedBytes, (Bytes{1, 2, 3}));
    EXPECT_EQ(state.writeClosure->error, std::nullopt);
}

TEST_F(SimulatedTransparentProxyTest, DeclinedFlowsAndFlowsAfterTheStopAreNotCarried) {
    ASSERT_EQ(start(), std::nullopt);
    const auto udp = framework->offerUdpFlow(std::nullopt);
    // The UDP offer can return before the provider has decided, so the answer is waited for;
    // offerOtherFlow returns its answer directly.
    EXPECT_EQ(udp->waitUntil([](const auto& s) { return s.disposition == Disposition::declined; }).disposition,
              Disposition::declined);
    EXPECT_EQ(framework->offerOtherFlow(std::nullopt), Disposition::declined);

    std::promise<void> stopped;
    framework->stop(StopReason::userInitiated, [&] { stopped.set_value(); });
    // Waits for the stop to finish, so that the next offer surely meets a stopped provider.
    stopped.get_future().get();
    EXPECT_EQ(framework->offerTcpFlow(HostEndpoint{"127.0.0.1", "443"}, std::nullopt)->state().disposition,
              Disposition::unseen);
}

TEST_F(SimulatedTransparentProxyTest, ClosingTheReadSideDropsThePendingRead) {
    const auto flow = std::make_shared<SimulatedTcpFlow>(dispatcher, HostEndpoint{"127.0.0.1", "443"}, std::nullopt);
    // Atomic because a completion would run on a dispatcher thread.
    std::atomic<bool> ran = false;
    flow->readData([&](Bytes, std::optional<ProxyError>) { ran = true; });
    flow->closeRead(ProxyError{"reset"});
    // Data sent after the close must not revive the dropped read, nor serve the one asked for
    // next.
    flow->programSends({1});
    flow->readData([&](Bytes, std::optional<ProxyError>) { ran = true; });
    const auto state = flow->state();
    // Both reads count, though neither was served.
    EXPECT_EQ(state.reads, 2);
    EXPECT_FALSE(state.readPending);
    EXPECT_EQ(state.readClosure->error, ProxyError{"reset"});
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace brackenfold::platform::transparent_proxy
