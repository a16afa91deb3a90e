/*
 * Backs each accessor with its own io_context, run by one detached thread, so handlers on the same
 * queue never overlap.
 */
#include "proxy/relay_loop.hpp"

#include <asio/executor_work_guard.hpp>
#include <thread>

namespace brackenfold::proxy {

namespace {

class RelayLoop {
public:
    RelayLoop() : work_(asio::make_work_guard(context_)), thread_([this] { context_.run(); }) { thread_.detach(); }

    asio::io_context& context() { return context_; }

private:
    asio::io_context context_{1};
    // Keeps run() from returning while the queue is empty; later posts would otherwise never run.
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    // Declared last, since the thread uses context_ as soon as it starts.
    std::thread thread_;
};

// Never destroyed: its thread runs until the process ends.
asio::io_context& newLoop() { return (new RelayLoop)->context(); }

}  // namespace

asio::io_context& tcpRelayQueue() {
    static asio::io_context& queue = newLoop();
    return queue;
}

asio::io_context& udpRelayQueue() {
    static asio::io_context& queue = newLoop();
    return queue;
}

}  // namespace brackenfold::proxy
