// Which relays are replaced, and that a replaced relay's context goes with
// it, the records its reactor kept of its sockets among it.

#include "platform/linux_transparent_proxy/relay_loops.hpp"

#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <future>

namespace brackenfold::platform::linux_transparent_proxy {
namespace {

// Told when the context it was added to goes.
class ContextGone final : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;
    explicit ContextGone(asio::execution_context& context) : service(context) {}
    ~ContextGone() override {
        if (gone_) *gone_ = true;
    }
    void tell(bool& gone) { gone_ = &gone; }

private:
    void shutdown() override {}
    bool* gone_ = nullptr;
};

std::thread plainThread(std::function<void()> body) { return std::thread(std::move(body)); }

TEST(RelayLoops, OnlyARelayThatCarriedFlowsAndHoldsNoneIsReplaced) {
    const struct {
        bool given;
        bool stillHeld;
        bool replaced;
        const char* why;
    } cases[] = {
        {false, false, false, "a relay no flow was given is as good as new"},
        {true, true, false, "a flow still uses the relay's context"},
        {true, false, true, "its flows all ended"},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.why);
        // Before the relays, which may tell it as they go.
        bool gone = false;
        RelayLoops relays(1, plainThread);
        std::shared_ptr<RelayLoop> held;
        if (example.given) {
            held = relays.next();
            // A socket on its context, as a flow's: its reactor keeps a
            // record of it after it closed.
            asio::ip::tcp::socket socket(held->context());
            socket.open(asio::ip::tcp::v4());
            asio::use_service<ContextGone>(held->context()).tell(gone);
        }
        if (!example.stillHeld) held.reset();
        EXPECT_EQ(relays.renewIdle(), example.replaced ? 1U : 0U);
        EXPECT_EQ(gone, example.replaced);
        // Whichever relay is there now runs what it is given.
        std::promise<void> ran;
        const auto relay = relays.next();
        ASSERT_TRUE(relay);
        asio::post(relay->context(), [&] { ran.set_value(); });
        EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
        held.reset();
        relays.halt();
    }
}

}  // namespace
}  // namespace brackenfold::platform::linux_transparent_proxy
