#pragma once

// One program socket's diverted datagrams as a flow. The framework's
// transparent socket receives every diverted datagram and hands it to the
// flow of the socket that sent it; the flow sends replies to that socket from
// the address each came from, through a transparent socket bound to it, so
// the program sees them as coming from the server it wrote to.

#include <asio/any_io_executor.hpp>
#include <asio/ip/udp.hpp>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/linux_transparent_proxy/descriptor_budget.hpp"
#include "platform/transparent_proxy/app_proxy_flow.hpp"

namespace brackenfold::platform::linux_transparent_proxy {

class SocketUdpFlow final : public transparent_proxy::UdpFlow, public std::enable_shared_from_this<SocketUdpFlow> {
public:
    // Datagrams kept for a reader that has not come for them yet (while the
    // flow's process is being found, or its carrier is slow); later ones are
    // lost, as a full socket buffer loses them.
    static constexpr std::size_t waitingLimit = 256;

    // `count` descriptors from the user's share: one for the proxy's own
    // socket to each server the program writes to, and one more for the
    // socket its replies go back through, once it answers.
    using LeaseDescriptors = std::function<std::optional<DescriptorBudget::Lease>(std::size_t count)>;

    // `prepare` marks the flow's own sockets as the proxy's. With
    // `lease`, a datagram to a server, or a reply from one, that the flow
    // gets no descriptor for is lost, as the network may lose it.
    SocketUdpFlow(asio::any_io_executor executor, asio::ip::udp::endpoint program,
                  std::function<std::optional<transparent_proxy::ProxyError>(int)> prepare,
                  LeaseDescriptors lease = {});

    // The process the flow belongs to, found while its first datagrams
    // wait; set once, before the flow is handed to anyone.
    void setSourceAppAuditToken(std::optional<code_identity::AuditToken> token) { token_ = std::move(token); }

    // Runs once both sides are closed.
    void setWhenEnded(std::function<void()> whenEnded);

    // The framework's side: a datagram the program sent (false when it was
    // lost), or the news that its socket is gone.
    bool deliver(transparent_proxy::Datagram datagram);
    void programClosed();
    // When a datagram last went either way.
    std::chrono::steady_clock::time_point lastActivity() const;
    // The proxy no longer talks to `server`: the socket its replies went
    // back through is closed too, and the server's lease given back.
    void forgetServer(const asio::ip::udp::endpoint& server);

    // Making room for another flow. Whoever carries the flow and can close
    // its socket to one server alone says how; otherwise room is made by
    // ending the whole flow.
    void setServerCloser(std::function<void(const asio::ip::udp::endpoint& server)> closer);
    // Since when the room the flow could give has seen no datagram: its
    // server quiet longest, or the flow; absent when it holds no room.
    std::optional<std::chrono::steady_clock::time_point> quietSince();
    // Gives that room back, if it has been quiet since before `cutoff`;
    // false when it has not.
    bool makeRoom(std::chrono::steady_clock::time_point cutoff);

    // AppProxyFlow
    std::optional<code_identity::AuditToken> sourceAppAuditToken() const override { return token_; }
    void open(transparent_proxy::ErrorCompletion completion) override;
    void closeRead(std::optional<transparent_proxy::ProxyError> error) override;
    void closeWrite(std::optional<transparent_proxy::ProxyError> error) override;

    // UdpFlow
    void readDatagrams(ReadCompletion completion) override;
    void writeDatagrams(std::vector<transparent_proxy::Datagram> datagrams,
                        transparent_proxy::ErrorCompletion completion) override;

private:
    // Under the mutex.
    void serveRead(std::unique_lock<std::mutex>& lock);
    // `leases`: room for reply sockets still to be made, taken from as
    // they are.
    std::optional<transparent_proxy::ProxyError> sendFrom(
        const transparent_proxy::Datagram& datagram,
        std::map<asio::ip::udp::endpoint, DescriptorBudget::Lease>& leases);
    void endWhenBothSidesAre(std::unique_lock<std::mutex>& lock);
    void noteActivity();

    const asio::any_io_executor executor_;
    const asio::ip::udp::endpoint program_;
    std::optional<code_identity::AuditToken> token_;
    const std::function<std::optional<transparent_proxy::ProxyError>(int)> prepare_;
    const LeaseDescriptors lease_;

    std::atomic<std::chrono::steady_clock::rep> lastActivity_;
    std::mutex mutex_;
    std::function<void()> whenEnded_;
    std::deque<transparent_proxy::Datagram> received_;
    ReadCompletion pendingRead_;
    bool programGone_ = false;
    // Where the program's latest datagram went: what a refusal quotes.
    std::optional<asio::ip::udp::endpoint> lastServer_;
    bool readClosed_ = false;
    bool writeClosed_ = false;
    // One bound socket per server address the replies come from.
    std::map<asio::ip::udp::endpoint, std::shared_ptr<asio::ip::udp::socket>> replySockets_;
    // What each server's sockets hold of the user's share, and when a
    // datagram last went to it or came from it.
    struct ServerRoom {
        DescriptorBudget::Lease upstream;
        DescriptorBudget::Lease reply;
        std::chrono::steady_clock::time_point lastDatagram;
    };
    std::map<asio::ip::udp::endpoint, ServerRoom> servers_;
    std::function<void(const asio::ip::udp::endpoint&)> closeServer_;
};

}  // namespace brackenfold::platform::linux_transparent_proxy
