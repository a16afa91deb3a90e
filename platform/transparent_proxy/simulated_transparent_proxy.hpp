#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dispatch/dispatcher.hpp"
#include "platform/transparent_proxy/app_proxy_provider.hpp"

namespace brackenfold::platform::transparent_proxy {

// What the program behind a simulated flow has seen so far.
struct SimulatedFlowState {
    enum class Disposition : std::uint8_t {
        // Offered while the provider was not running: it went on without it.
        unseen,
        // Inside the provider's new-flow callback.
        deciding,
        claimed,
        declined,
    };
    // How one side of the flow was closed.
    struct Closure {
        std::optional<ProxyError> error;
    };

    Disposition disposition = Disposition::unseen;
    bool opened = false;
    std::optional<Closure> readClosure;
    std::optional<Closure> writeClosure;
    // Reads the provider asked for, served or not.
    int reads = 0;
    bool readPending = false;
    // What the provider wrote to the program, in order.
    Bytes receivedBytes;
    std::vector<Datagram> receivedDatagrams;
};

class SimulatedFlowRecord;

// What the program has sent and not yet handed to a read, of either kind of
// flow: a chunk is a read's worth. Guarded by the flow record's mutex.
template <class Chunk>
struct ScriptedSending {
    using ReadCompletion = std::function<void(Chunk, std::optional<ProxyError>)>;
    std::deque<Chunk> sent;
    bool ended = false;
    ReadCompletion pendingRead;
};

// The program's side of a simulated flow: a test sends and closes as the
// program, then waits for what the provider did. Every completion goes to the
// dispatcher's concurrent work, the framework's threads.
class SimulatedFlowScript {
public:
    // Blocks until `condition` holds for the flow's state, at most `timeout`;
    // the state at that moment.
    SimulatedFlowState waitUntil(const std::function<bool(const SimulatedFlowState&)>& condition,
                                 dispatch::Duration timeout = std::chrono::seconds(10)) const;
    SimulatedFlowState state() const;

    void failOpen(ProxyError error);
    void failNextRead(ProxyError error);
    void failNextWrite(ProxyError error);

protected:
    explicit SimulatedFlowScript(std::shared_ptr<SimulatedFlowRecord> record);
    ~SimulatedFlowScript();

    const std::shared_ptr<SimulatedFlowRecord> record_;

    friend class SimulatedTransparentProxy;
};

class SimulatedTcpFlow final : public TcpFlow, public SimulatedFlowScript {
public:
    SimulatedTcpFlow(std::shared_ptr<dispatch::Dispatcher> dispatcher, RemoteEndpoint remote,
                     std::optional<code_identity::AuditToken> token);

    // The program sends `data`; each call is one read's worth.
    void programSends(Bytes data);
    // The program shuts its sending side.
    void programClosesSending();

    std::optional<code_identity::AuditToken> sourceAppAuditToken() const override;
    void open(ErrorCompletion completion) override;
    void closeRead(std::optional<ProxyError> error) override;
    void closeWrite(std::optional<ProxyError> error) override;
    RemoteEndpoint remoteEndpoint() const override;
    void readData(ReadCompletion completion) override;
    void write(Bytes data, ErrorCompletion completion) override;

private:
    const RemoteEndpoint remote_;
    const std::optional<code_identity::AuditToken> token_;
    ScriptedSending<Bytes> sending_;
};

class SimulatedUdpFlow final : public UdpFlow, public SimulatedFlowScript {
public:
    SimulatedUdpFlow(std::shared_ptr<dispatch::Dispatcher> dispatcher, std::optional<code_identity::AuditToken> token);

    // The program sends these datagrams; each call is one read's worth.
    void programSends(std::vector<Datagram> datagrams);
    // The program closes its socket.
    void programCloses();

    std::optional<code_identity::AuditToken> sourceAppAuditToken() const override;
    void open(ErrorCompletion completion) override;
    void closeRead(std::optional<ProxyError> error) override;
    void closeWrite(std::optional<ProxyError> error) override;
    void readDatagrams(ReadCompletion completion) override;
    void writeDatagrams(std::vector<Datagram> datagrams, ErrorCompletion completion) override;

private:
    const std::optional<code_identity::AuditToken> token_;
    ScriptedSending<std::vector<Datagram>> sending_;
};

// A transparent-proxy framework inside the process, scripted by a test. Its
// calls to the provider and every flow completion go to the dispatcher's
// concurrent work, as the real framework calls from its own threads.
class SimulatedTransparentProxy final : public TransparentProxySystem,
                                        public std::enable_shared_from_this<SimulatedTransparentProxy> {
public:
    // Hold it in a shared_ptr: queued work holds it weakly.
    static std::shared_ptr<SimulatedTransparentProxy> create(std::shared_ptr<dispatch::Dispatcher> dispatcher);

    SimulatedTransparentProxy(const SimulatedTransparentProxy&) = delete;
    SimulatedTransparentProxy& operator=(const SimulatedTransparentProxy&) = delete;

    // The next settings the provider applies fail with `error`.
    void failNextSettings(ProxyError error);

    // A program opens a flow. It reaches the provider only while the provider
    // runs; otherwise it stays unseen.
    std::shared_ptr<SimulatedTcpFlow> offerTcpFlow(RemoteEndpoint remote,
                                                   std::optional<code_identity::AuditToken> token);
    std::shared_ptr<SimulatedUdpFlow> offerUdpFlow(std::optional<code_identity::AuditToken> token);
    // A flow of a kind the provider has no use for.
    SimulatedFlowState::Disposition offerOtherFlow(std::optional<code_identity::AuditToken> token);

    void install(const ProviderFactory& factory) override;
    void start(ErrorCompletion whenStarted) override;
    void stop(StopReason reason, std::function<void()> whenStopped) override;
    // Its work runs on the test's dispatcher, which the test turns.
    std::vector<LoopPost> loops() override { return {}; }
    void setTunnelNetworkSettings(const ProxyNetworkSettings& settings, ErrorCompletion completion) override;
    std::optional<ProxyError> prepareUpstreamSocket(int descriptor) override;

    std::optional<ProxyNetworkSettings> appliedSettings() const;
    // True between a successful start and the stop.
    bool offering() const;
    int upstreamSocketsPrepared() const;

private:
    explicit SimulatedTransparentProxy(std::shared_ptr<dispatch::Dispatcher> dispatcher);

    void submit(std::function<void(SimulatedTransparentProxy&)> work);
    void offer(const std::shared_ptr<AppProxyFlow>& flow, SimulatedFlowRecord& record);

    const std::shared_ptr<dispatch::Dispatcher> dispatcher_;
    std::shared_ptr<TransparentProxyProvider> provider_;

    mutable std::mutex mutex_;
    std::optional<ProxyError> nextSettingsError_;
    std::optional<ProxyNetworkSettings> appliedSettings_;
    bool offering_ = false;
    int upstreamSocketsPrepared_ = 0;
};

}  // namespace brackenfold::platform::transparent_proxy
