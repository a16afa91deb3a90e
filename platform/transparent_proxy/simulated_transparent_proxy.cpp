/*
 * Plays the transparent-proxy framework in memory, so that a provider can be driven without
 * network traffic. A flow that is offered goes to the provider on the dispatcher; chunks the
 * program sends wait in a queue until a read takes them, and what the provider writes is appended
 * to the flow's state. Each flow has one record whose mutex guards that state, the scripted errors
 * and the queue, while the framework guards its own fields with a second mutex. The provider must
 * be installed before the start, and flows reach it only once its start has succeeded.
 */
#include "platform/transparent_proxy/simulated_transparent_proxy.hpp"

#include <utility>

namespace brackenfold::platform::transparent_proxy {

// The state both sides of a simulated flow share, and the scripted failures.
class SimulatedFlowRecord {
public:
    explicit SimulatedFlowRecord(std::shared_ptr<dispatch::Dispatcher> workers)
        : dispatcher(std::move(workers)) {}

    // Changes the state under the lock and wakes every waiter.
    template <class Change>
    void update(Change change) {
        {
            const std::lock_guard lock(mutex);
            change(state);
        }
        // Notified after the lock is released, so a woken waiter does not run straight into a held
        // mutex.
        changed.notify_all();
    }

    const std::shared_ptr<dispatch::Dispatcher> dispatcher;
    // Also guards the flow's ScriptedSending, which lives outside the record: whatever touches its
    // queue or pending read holds this mutex. It is not recursive, so no completion may be called
    // under it.
    mutable std::mutex mutex;
    std::condition_variable changed;
    SimulatedFlowState state;
    // Stays set once scripted, so each later open fails too. The two errors below are used up by
    // the first read or write that takes them.
    std::optional<ProxyError> openError;
    std::optional<ProxyError> nextReadError;
    std::optional<ProxyError> nextWriteError;
};

namespace {

using Closure = SimulatedFlowState::Closure;

// Closing a side drops what is pending on it; the first close is the one the
// program saw.
void closeSide(std::optional<Closure>& side, std::optional<ProxyError> error) {
    if (!side) side = Closure{std::move(error)};
}

}  // namespace

SimulatedFlowScript::SimulatedFlowScript(std::shared_ptr<SimulatedFlowRecord> record) : record_(std::move(record)) {}

SimulatedFlowScript::~SimulatedFlowScript() = default;

// Returns the state whether the condition came true or the time ran out, so the caller has to
// check the result. The condition runs with the record locked and must not call back into the
// script or the flow.
SimulatedFlowState SimulatedFlowScript::waitUntil(const std::function<bool(const SimulatedFlowState&)>& condition,
                                                  dispatch::Duration timeout) const {
    std::unique_lock lock(record_->mutex);
    record_->changed.wait_for(lock, timeout, [&] { return condition(record_->state); });
    return record_->state;
}

SimulatedFlowState SimulatedFlowScript::state() const {
    const std::lock_guard lock(record_->mutex);
    return record_->state;
}

void SimulatedFlowScript::failOpen(ProxyError error) {
    const std::lock_guard lock(record_->mutex);
    record_->openError = std::move(error);
}

// Does not complete a read that is already pending. The error is taken when a read is next served:
// on a new read, or when the program next sends or ends its sending.
void SimulatedFlowScript::failNextRead(ProxyError error) {
    const std::lock_guard lock(record_->mutex);
    record_->nextReadError = std::move(error);
}

// Taken when a write runs on the dispatcher, not when it is asked for, so a write still queued at
// this moment may get it.
void SimulatedFlowScript::failNextWrite(ProxyError error) {
    const std::lock_guard lock(record_->mutex);
    record_->nextWriteError = std::move(error);
}

namespace {

// Opening completes on a framework thread with the scripted error, if any.
void openFlow(const std::shared_ptr<SimulatedFlowRecord>& record, ErrorCompletion completion) {
    std::optional<ProxyError> error;
    {
        const std::lock_guard lock(record->mutex);
        // Read when the open is asked for; an error scripted after that does not change this open.
        error = record->openError;
    }
    record->dispatcher->concurrent([record, error, completion = std::move(completion)] {
        // Marked before the completion runs, so whoever acts on the completion already finds the
        // flow opened. A failed open leaves the mark unset.
        if (!error) record->update([](SimulatedFlowState& state) { state.opened = true; });
        completion(error);
    });
}

// A write completes unless its side was closed by then, when it is dropped.
template <class Deliver>
void writeToProgram(const std::shared_ptr<SimulatedFlowRecord>& record, Deliver deliver, ErrorCompletion completion) {
    record->dispatcher->concurrent([record, deliver = std::move(deliver), completion = std::move(completion)] {
        std::optional<ProxyError> error;
        {
            const std::lock_guard lock(record->mutex);
            // Checked when the write runs, so closing the side also drops a write asked for
            // earlier. The return comes before the scripted error is taken, which therefore stays
            // for a later write.
            if (record->state.writeClosure) return;
            error = std::exchange(record->nextWriteError, std::nullopt);
            if (!error) deliver(record->state);
        }
        record->changed.notify_all();
        // Called without the lock, because the provider may write again or close the flow from
        // inside its completion, and both lock the record.
        completion(error);
    });
}

}  // namespace

namespace {

// Hands the pending read the next chunk, the end of the program's sending, or
// the scripted error, whichever the program has produced.
template <class Chunk>
void serveRead(SimulatedFlowRecord& record, ScriptedSending<Chunk>& sending) {
    typename ScriptedSending<Chunk>::ReadCompletion completion;
    Chunk chunk{};
    std::optional<ProxyError> error;
    {
        const std::lock_guard lock(record.mutex);
        // With no read waiting, chunks stay queued for the next one.
        if (!sending.pendingRead) return;
        // A scripted error goes ahead of queued chunks, which stay for later reads, and the end
        // comes after the last chunk. With two chunks sent and the sending closed, three reads
        // give the first, the second and then an empty chunk; further reads get the empty one
        // again, since ended is not reset.
        if (record.nextReadError) {
            error = std::exchange(record.nextReadError, std::nullopt);
        } else if (!sending.sent.empty()) {
            chunk = std::move(sending.sent.front());
            sending.sent.pop_front();
        } else if (!sending.ended) {
            // Nothing to give yet: the read stays pending until the program sends or closes.
            return;
        }
        // Taken out under the lock, so of two threads serving at once only one finds the
        // completion and it runs a single time.
        completion = std::exchange(sending.pendingRead, nullptr);
        record.state.readPending = false;
    }
    record.changed.notify_all();
    // Goes through the dispatcher even when the chunk was ready, because this may be running
    // inside the provider's own call to read, where the completion must not run.
    record.dispatcher->concurrent(
        [completion = std::move(completion), chunk = std::move(chunk), error = std::move(error)]() mutable {
            completion(std::move(chunk), std::move(error));
        });
}

// A chunk the program sends, or the end of its sending without one.
template <class Chunk>
void programSendsChunk(SimulatedFlowRecord& record, ScriptedSending<Chunk>& sending, std::optional<Chunk> chunk) {
    {
        const std::lock_guard lock(record.mutex);
        if (chunk) {
            sending.sent.push_back(std::move(*chunk));
        } else {
            sending.ended = true;
        }
    }
    // Outside the block above, since serveRead locks the same mutex.
    serveRead(record, sending);
}

template <class Chunk>
void askRead(SimulatedFlowRecord& record, ScriptedSending<Chunk>& sending,
             typename ScriptedSending<Chunk>::ReadCompletion completion) {
    record.update([&](SimulatedFlowState& state) {
        // Counted before the closure is looked at, so a read asked for after closing still shows
        // in the state.
        ++state.reads;
        // The completion is dropped here; serveRead then finds no pending read and does nothing.
        if (state.readClosure) return;
        state.readPending = true;
        sending.pendingRead = std::move(completion);
    });
    serveRead(record, sending);
}

template <class Chunk>
void closeReading(SimulatedFlowRecord& record, ScriptedSending<Chunk>& sending, std::optional<ProxyError> error) {
    record.update([&](SimulatedFlowState& state) {
        closeSide(state.readClosure, std::move(error));
        state.readPending = false;
        // Drops the read without calling it. Queued chunks are left alone, but no later read can
        // collect them, as askRead refuses once the side is closed.
        sending.pendingRead = nullptr;
    });
}

// Has no pending write to drop: a queued write looks for this closure itself when it runs.
void closeWriting(SimulatedFlowRecord& record, std::optional<ProxyError> error) {
    record.update([&](SimulatedFlowState& state) { closeSide(state.writeClosure, std::move(error)); });
}

}  // namespace

SimulatedTcpFlow::SimulatedTcpFlow(std::shared_ptr<dispatch::Dispatcher> dispatcher, RemoteEndpoint remote,
                                   std::optional<code_identity::AuditToken> token)
    : SimulatedFlowScript(std::make_shared<SimulatedFlowRecord>(std::move(dispatcher))),
      remote_(std::move(remote)),
      token_(std::move(token)) {}

// Empty data reaches the reader just as the end of sending does, though the sending is not ended
// by it.
void SimulatedTcpFlow::programSends(Bytes data) { programSendsChunk(*record_, sending_, std::optional(std::move(data))); }

// The chunk type is spelled out because it cannot be deduced from nullopt.
void SimulatedTcpFlow::programClosesSending() { programSendsChunk<Bytes>(*record_, sending_, std::nullopt); }

std::optional<code_identity::AuditToken> SimulatedTcpFlow::sourceAppAuditToken() const { return token_; }

void SimulatedTcpFlow::open(ErrorCompletion completion) { openFlow(record_, std::move(completion)); }

void SimulatedTcpFlow::closeRead(std::optional<ProxyError> error) { closeReading(*record_, sending_, std::move(error)); }

void SimulatedTcpFlow::closeWrite(std::optional<ProxyError> error) { closeWriting(*record_, std::move(error)); }

RemoteEndpoint SimulatedTcpFlow::remoteEndpoint() const { return remote_; }

void SimulatedTcpFlow::readData(ReadCompletion completion) { askRead(*record_, sending_, std::move(completion)); }

void SimulatedTcpFlow::write(Bytes data, ErrorCompletion completion) {
    writeToProgram(
        record_,
        [data = std::move(data)](SimulatedFlowState& state) {
            // Appended without boundaries, as on a TCP stream: writes of 3 and 2 bytes read as 5
            // bytes.
            state.receivedBytes.insert(state.receivedBytes.end(), data.begin(), data.end());
        },
        std::move(completion));
}

SimulatedUdpFlow::SimulatedUdpFlow(std::shared_ptr<dispatch::Dispatcher> dispatcher,
                                   std::optional<code_identity::AuditToken> token)
    : SimulatedFlowScript(std::make_shared<SimulatedFlowRecord>(std::move(dispatcher))), token_(std::move(token)) {}

void SimulatedUdpFlow::programSends(std::vector<Datagram> datagrams) {
    programSendsChunk(*record_, sending_, std::optional(std::move(datagrams)));
}

void SimulatedUdpFlow::programCloses() { programSendsChunk<std::vector<Datagram>>(*record_, sending_, std::nullopt); }

std::optional<code_identity::AuditToken> SimulatedUdpFlow::sourceAppAuditToken() const { return token_; }

void SimulatedUdpFlow::open(ErrorCompletion completion) { openFlow(record_, std::move(completion)); }

void SimulatedUdpFlow::closeRead(std::optional<ProxyError> error) { closeReading(*record_, sending_, std::move(error)); }

void SimulatedUdpFlow::closeWrite(std::optional<ProxyError> error) { closeWriting(*record_, std::move(error)); }

void SimulatedUdpFlow::readDatagrams(ReadCompletion completion) { askRead(*record_, sending_, std::move(completion)); }

void SimulatedUdpFlow::writeDatagrams(std::vector<Datagram> datagrams, ErrorCompletion completion) {
    writeToProgram(
        record_,
        [datagrams = std::move(datagrams)](SimulatedFlowState& state) {
            // Each datagram stays separate and keeps its endpoint, in the order of the write.
            state.receivedDatagrams.insert(state.receivedDatagrams.end(), datagrams.begin(), datagrams.end());
        },
        std::move(completion));
}

namespace {

// A flow of neither kind the provider carries.
class OtherFlow final : public AppProxyFlow {
public:
    explicit OtherFlow(std::optional<code_identity::AuditToken> token) : token_(std::move(token)) {}
    std::optional<code_identity::AuditToken> sourceAppAuditToken() const override { return token_; }
    // The completion is discarded, so a provider that opened such a flow would get no answer.
    void open(ErrorCompletion) override {}
    void closeRead(std::optional<ProxyError>) override {}
    void closeWrite(std::optional<ProxyError>) override {}

private:
    const std::optional<code_identity::AuditToken> token_;
};

}  // namespace

std::shared_ptr<SimulatedTransparentProxy> SimulatedTransparentProxy::create(
    std::shared_ptr<dispatch::Dispatcher> dispatcher) {
    // The object has to be owned by a shared_ptr from the beginning, because submit calls
    // shared_from_this.
    return std::shared_ptr<SimulatedTransparentProxy>(new SimulatedTransparentProxy(std::move(dispatcher)));
}

SimulatedTransparentProxy::SimulatedTransparentProxy(std::shared_ptr<dispatch::Dispatcher> dispatcher)
    : dispatcher_(std::move(dispatcher)) {}

void SimulatedTransparentProxy::failNextSettings(ProxyError error) {
    const std::lock_guard lock(mutex_);
    nextSettingsError_ = std::move(error);
}

void SimulatedTransparentProxy::submit(std::function<void(SimulatedTransparentProxy&)> work) {
    dispatcher_->concurrent(dispatch::weakly(shared_from_this(), std::move(work)));
}

void SimulatedTransparentProxy::offer(const std::shared_ptr<AppProxyFlow>& flow, SimulatedFlowRecord& record) {
    // The caller still gets its flow, but the provider is not asked and the disposition stays as
    // it was.
    if (!offering()) return;
    // Set before the work is submitted; set afterwards, it could overwrite a verdict the provider
    // had already given.
    record.update([](SimulatedFlowState& state) { state.disposition = SimulatedFlowState::Disposition::deciding; });
    // The plain pointer to the record stays valid because the captured flow owns the record.
    submit([flow, record = &record](SimulatedTransparentProxy& framework) {
        // Asked with no lock held, so the provider may open, read or close the flow before it
        // returns its verdict.
        const bool claimed = framework.provider_->handleNewFlow(flow);
        record->update([claimed](SimulatedFlowState& state) {
            state.disposition =
                claimed ? SimulatedFlowState::Disposition::claimed : SimulatedFlowState::Disposition::declined;
        });
    });
}

std::shared_ptr<SimulatedTcpFlow> SimulatedTransparentProxy::offerTcpFlow(
    RemoteEndpoint remote, std::optional<code_identity::AuditToken> token) {
    auto flow = std::make_shared<SimulatedTcpFlow>(dispatcher_, std::move(remote), std::move(token));
    offer(flow, *flow->record_);
    return flow;
}

std::shared_ptr<SimulatedUdpFlow> SimulatedTransparentProxy::offerUdpFlow(
    std::optional<code_identity::AuditToken> token) {
    auto flow = std::make_shared<SimulatedUdpFlow>(dispatcher_, std::move(token));
    offer(flow, *flow->record_);
    return flow;
}

SimulatedFlowState::Disposition SimulatedTransparentProxy::offerOtherFlow(
    std::optional<code_identity::AuditToken> token) {
    if (!offering()) return SimulatedFlowState::Disposition::unseen;
    // Asked on the calling thread: nothing else happens to such a flow.
    return provider_->handleNewFlow(std::make_shared<OtherFlow>(std::move(token)))
               ? SimulatedFlowState::Disposition::claimed
               : SimulatedFlowState::Disposition::declined;
}

// Must run before start or any accepted offer, since they use the provider without checking for
// one. The provider gets a reference to this framework and may call it from then on.
void SimulatedTransparentProxy::install(const ProviderFactory& factory) { provider_ = factory(*this); }

void SimulatedTransparentProxy::start(ErrorCompletion whenStarted) {
    submit([whenStarted = std::move(whenStarted)](SimulatedTransparentProxy& framework) mutable {
        // The provider may keep this completion, and the framework owns the provider, so a strong
        // reference here could keep both alive forever.
        framework.provider_->startProxy([weak = framework.weak_from_this(),
                                         whenStarted = std::move(whenStarted)](std::optional<ProxyError> error) {
            // The lock ends with this block, and offering is set before whenStarted runs, so that
            // callback can offer a flow at once. After an error no flow is offered, but
            // whenStarted still hears of it.
            if (const auto self = weak.lock(); self && !error) {
                const std::lock_guard lock(self->mutex_);
                self->offering_ = true;
            }
            if (whenStarted) whenStarted(std::move(error));
        });
    });
}

void SimulatedTransparentProxy::stop(StopReason reason, std::function<void()> whenStopped) {
    {
        const std::lock_guard lock(mutex_);
        // Cleared on the calling thread before the provider is told, so a flow offered once stop
        // has returned is not passed on.
        offering_ = false;
    }
    submit([reason, whenStopped = std::move(whenStopped)](SimulatedTransparentProxy& framework) mutable {
        framework.provider_->stopProxy(reason, [whenStopped = std::move(whenStopped)] {
            // An empty whenStopped is allowed; the provider gets a callable completion either way.
            if (whenStopped) whenStopped();
        });
    });
}

void SimulatedTransparentProxy::setTunnelNetworkSettings(const ProxyNetworkSettings& settings,
                                                         ErrorCompletion completion) {
    std::optional<ProxyError> error;
    {
        const std::lock_guard lock(mutex_);
        // Fails one call only. The settings applied earlier stay in place after a failure, and the
        // next call succeeds unless another error is scripted.
        error = std::exchange(nextSettingsError_, std::nullopt);
        if (!error) appliedSettings_ = settings;
    }
    submit([error = std::move(error), completion = std::move(completion)](SimulatedTransparentProxy&) {
        // Called without a check, so the provider has to pass a completion here, unlike
        // whenStarted and whenStopped, which may be empty.
        completion(error);
    });
}

std::optional<ProxyError> SimulatedTransparentProxy::prepareUpstreamSocket(int) {
    const std::lock_guard lock(mutex_);
    // Only counts: the descriptor is ignored and each call succeeds, which lets a test compare the
    // count with the connections it expects.
    ++upstreamSocketsPrepared_;
    return std::nullopt;
}

std::optional<ProxyNetworkSettings> SimulatedTransparentProxy::appliedSettings() const {
    const std::lock_guard lock(mutex_);
    // Empty until the first settings call that was not scripted to fail.
    return appliedSettings_;
}

bool SimulatedTransparentProxy::offering() const {
    const std::lock_guard lock(mutex_);
    return offering_;
}

int SimulatedTransparentProxy::upstreamSocketsPrepared() const {
    const std::lock_guard lock(mutex_);
    return upstreamSocketsPrepared_;
}

}  // namespace brackenfold::platform::transparent_proxy
