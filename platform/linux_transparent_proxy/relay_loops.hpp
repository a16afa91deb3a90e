#pragma once

// The threads that carry TCP flows, each running a context of its own.
//
// A context's reactor keeps a small record of every socket it ever carried,
// for the next one, until the context itself goes. Made as flows come in,
// those records sit among the flows' own memory on nearly every page of the
// heap, so after a burst of flows has ended the heap is mostly free yet
// cannot give its pages back. A relay that carried flows and holds none any
// more is therefore replaced by a fresh one, and the old one goes, records
// and all.

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace brackenfold::platform::linux_transparent_proxy {

class RelayLoop {
    // One thread runs it. Its work left when it stops can be dropped while
    // it stays for the sockets still on it: that work may hold the very
    // flows that keep it.
    class Context : public asio::io_context {
    public:
        Context() : asio::io_context(1) {}
        using asio::execution_context::shutdown;
    };

public:
    // Starts a thread that runs `body`.
    using StartThread = std::function<std::thread(std::function<void()> body)>;

    explicit RelayLoop(const StartThread& start);
    // Stops the thread; the context goes once it has returned.
    ~RelayLoop();
    RelayLoop(const RelayLoop&) = delete;
    RelayLoop& operator=(const RelayLoop&) = delete;

    asio::io_context& context() { return *context_; }
    // Runs nothing more, and drops the work left; waits for the thread
    // unless this is it.
    void halt();

private:
    // Shared with the thread: the last owner may let go on it, and it still
    // returns through the context's work after this is gone.
    const std::shared_ptr<Context> context_ = std::make_shared<Context>();
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::thread thread_;
};

// A socket on a relay's context, with the relay, which it keeps: declared
// after it, the socket goes first.
struct RelaySocket {
    std::shared_ptr<RelayLoop> relay;
    asio::ip::tcp::socket socket;
};

class RelayLoops {
public:
    RelayLoops(unsigned count, RelayLoop::StartThread start);
    RelayLoops(const RelayLoops&) = delete;
    RelayLoops& operator=(const RelayLoops&) = delete;

    // The relay the next flow goes to, or none while descriptors are so
    // short that no relay could be made. Whatever uses its context holds
    // it, so the context goes only after its last socket.
    std::shared_ptr<RelayLoop> next();
    // Replaces each relay that carried flows and is held by nothing else
    // now; how many went.
    std::size_t renewIdle();
    // Every relay stops running; those still held go with their last holder.
    void halt();
    std::size_t size() const { return count_; }
    // The relays in place now.
    std::vector<std::shared_ptr<RelayLoop>> current();

private:
    struct Slot {
        std::shared_ptr<RelayLoop> loop;
        // Whether a flow was given it since it was made.
        bool used = false;
    };

    const RelayLoop::StartThread start_;
    const std::size_t count_;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::vector<Slot> slots_;
};

}  // namespace brackenfold::platform::linux_transparent_proxy
