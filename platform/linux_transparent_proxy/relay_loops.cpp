#include "platform/linux_transparent_proxy/relay_loops.hpp"

#include <system_error>
#include <utility>

namespace brackenfold::platform::linux_transparent_proxy {

RelayLoop::RelayLoop(const StartThread& start) : work_(asio::make_work_guard(*context_)) {
    // Its reactor takes its own descriptors now, while there are some: made
    // for the first flow, at a time when none is left, it would throw.
    const asio::ip::tcp::socket opensTheReactor(*context_);
    thread_ = start([context = context_] {
        context->run();
        // Stopped: what still waited goes now, on this thread, and with it
        // whatever flows only it held.
        context->shutdown();
    });
}

RelayLoop::~RelayLoop() { halt(); }

void RelayLoop::halt() {
    work_.reset();
    context_->stop();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

RelayLoops::RelayLoops(unsigned count, RelayLoop::StartThread start) : start_(std::move(start)), count_(count) {
    for (unsigned index = 0; index < count; ++index) slots_.push_back({std::make_shared<RelayLoop>(start_)});
}

std::shared_ptr<RelayLoop> RelayLoops::next() {
    const std::size_t first = next_.fetch_add(1, std::memory_order_relaxed);
    const std::lock_guard lock(mutex_);
    // A slot is empty only while no descriptor was left for its new
    // reactor: the others take its turn.
    for (std::size_t step = 0; step < slots_.size(); ++step) {
        auto& slot = slots_[(first + step) % slots_.size()];
        if (!slot.loop) continue;
        slot.used = true;
        return slot.loop;
    }
    return nullptr;
}

std::size_t RelayLoops::renewIdle() {
    std::size_t renewed = 0;
    const std::lock_guard lock(mutex_);
    for (auto& slot : slots_) {
        // Only copied under the lock, from here: held by this alone, it
        // stays so. No flow is left to run on its thread, so the wait for
        // it to end is short, and nothing there asks for a relay.
        if (slot.loop && (!slot.used || slot.loop.use_count() > 1)) continue;
        // The old one first: its descriptors, and its thread's stack, go
        // to the new one.
        if (slot.loop) ++renewed;
        slot.loop.reset();
        slot.used = false;
        try {
            slot.loop = std::make_shared<RelayLoop>(start_);
        } catch (const std::system_error&) {
            // No descriptor for a new reactor now: tried again at the next
            // sweep.
        }
    }
    return renewed;
}

std::vector<std::shared_ptr<RelayLoop>> RelayLoops::current() {
    std::vector<std::shared_ptr<RelayLoop>> relays;
    const std::lock_guard lock(mutex_);
    for (const auto& slot : slots_) {
        if (slot.loop) relays.push_back(slot.loop);
    }
    return relays;
}

void RelayLoops::halt() {
    const std::lock_guard lock(mutex_);
    for (auto& slot : slots_) {
        if (slot.loop) slot.loop->halt();
    }
}

}  // namespace brackenfold::platform::linux_transparent_proxy
