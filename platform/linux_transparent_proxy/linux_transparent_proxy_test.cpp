#include "platform/linux_transparent_proxy/linux_transparent_proxy.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/log/capturing_sink.hpp"
#include "platform/testing/requirement.hpp"

namespace brackenfold::platform::linux_transparent_proxy {
namespace {

using namespace std::chrono_literals;

// A completion, an accepted connection or a flow's preparation may hold the
// framework for a moment on one of its own threads; when every other owner
// let go meanwhile, the framework ends there, and that thread goes on
// returning through its work afterwards.
TEST(LinuxTransparentProxyLifetime, ItsLastOwnerMayLetGoOnOneOfItsOwnThreads) {
    if (::geteuid() != 0) BRACKENFOLD_REQUIREMENT_MISSING() << "its threads enter its network namespace, which needs root";
    auto framework = LinuxTransparentProxy::create({std::make_shared<log::CapturingSink>(), "test", "framework"});
    auto* const held = framework.get();
    // The completion lets go only once the call that queued it has returned.
    std::promise<void> queued;
    std::promise<void> released;
    held->setTunnelNetworkSettings({}, [owner = std::move(framework), queued = queued.get_future().share(),
                                        &released](auto) mutable {
        queued.wait();
        owner.reset();
        released.set_value();
    });
    queued.set_value();
    ASSERT_EQ(released.get_future().wait_for(10s), std::future_status::ready);
    // The thread's way back out of its work, where memory freed too early
    // would be touched.
    std::this_thread::sleep_for(200ms);
}

}  // namespace
}  // namespace brackenfold::platform::linux_transparent_proxy
