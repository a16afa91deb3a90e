#include <algorithm>
#include <thread>

#include "platform/dispatch/asio_dispatcher.hpp"
#include "platform/dispatch/dispatcher.hpp"

namespace brackenfold::platform::dispatch {

std::shared_ptr<Dispatcher> systemDispatcher() {
    // Serial queues multiplex onto these threads; a few are plenty for the
    // file work and timers of one program.
    static const std::shared_ptr<Dispatcher> dispatcher =
        std::make_shared<AsioDispatcher>(std::clamp(std::thread::hardware_concurrency(), 2u, 4u));
    return dispatcher;
}

}  // namespace brackenfold::platform::dispatch
