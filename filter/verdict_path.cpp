// The verdict of every new flow, and the byte counts of allowed flows fed
// back to the core.

#include <algorithm>
#include <cstdint>
#include <utility>

#include "filter/filter_data_provider.hpp"
#include "filter/holder_identities.hpp"
#include "platform/code_identity/audit_token.hpp"

namespace brackenfold::filter {

namespace content_filter = platform::content_filter;
namespace dispatch = platform::dispatch;
using content_filter::NewFlowVerdict;
using shared::DiagnosticEvent;

namespace {

std::string endpointText(const std::optional<std::string>& host, const std::string& ip, std::uint16_t port) {
    return host.value_or(ip) + ":" + std::to_string(port);
}

std::uint64_t byteCount(std::int64_t reported) { return static_cast<std::uint64_t>(std::max<std::int64_t>(reported, 0)); }

}  // namespace

NewFlowVerdict FilterDataProvider::makeAllowVerdict() {
    return NewFlowVerdict::allow().reporting(content_filter::StatisticsReportFrequency::low);
}

NewFlowVerdict FilterDataProvider::handleNewFlow(const content_filter::FilterFlow& flow) {
    if (flow.kind != content_filter::FlowKind::socket || isConnectivityEssential(flow)) return NewFlowVerdict::allow();

    const FlowPrimitives primitives = extractPrimitives(flow);
    FlowIdentity::Resolved identity = FlowIdentity::unknown();
    std::vector<FlowIdentity::Resolved> sharing;
    if (const auto& token = flow.sourceAppAuditToken) {
        std::optional<FlowIdentity::Resolved> cached;
        std::optional<std::vector<FlowIdentity::Resolved>> cachedSharing;
        {
            const std::lock_guard lock(stateLock_);
            cached = identityCache_.find(*token);
            if (cached) {
                cachedSharing = holderIdentities(*token, *cached, flow.sharingAppAuditTokens,
                                                 [&](const AuditToken& other) { return identityCache_.find(other); });
            }
        }
        if (!cached || !cachedSharing) {
            beginPausedEvaluation(flow, primitives);
            return NewFlowVerdict::pause();
        }
        identity = std::move(*cached);
        sharing = std::move(*cachedSharing);
    }

    const nerit::FlowInfo info = makeFlowInfo(judgedHolder(identity, sharing, primitives), primitives);
    if (firewall_.evaluate(info) == nerit::VerdictKind::Deny) {
        recordDrop(info);
        return NewFlowVerdict::drop();
    }
    registerFlowMapping(flow.identifier, info.flow_id);
    return makeAllowVerdict();
}

const FlowIdentity::Resolved& FilterDataProvider::judgedHolder(const FlowIdentity::Resolved& source,
                                                               const std::vector<FlowIdentity::Resolved>& sharing,
                                                               const FlowPrimitives& primitives) {
    // Whoever holds the socket can use the connection: a denied program must
    // not get through on a socket it shares with an allowed one, in either
    // role. The flow is the source's unless the source is allowed and a
    // program sharing its socket is not; then it is that program's, so the
    // denial stands against the program the rules deny.
    for (const auto& other : sharing) {
        if (firewall_.judge(describeFlow(other, primitives)) != nerit::VerdictKind::Deny) continue;
        if (firewall_.judge(describeFlow(source, primitives)) == nerit::VerdictKind::Deny) return source;
        return other;
    }
    return source;
}

nerit::FlowInfo FilterDataProvider::makeFlowInfo(const FlowIdentity::Resolved& identity,
                                                 const FlowPrimitives& primitives) {
    nerit::FlowInfo info = describeFlow(identity, primitives);
    const std::lock_guard lock(stateLock_);
    info.flow_id = ++flowCounter_;
    stats_.noteFlow(info.process_name);
    return info;
}

nerit::FlowInfo FilterDataProvider::describeFlow(const FlowIdentity::Resolved& identity,
                                                 const FlowPrimitives& primitives) {
    return nerit::FlowInfo{
        .pid = identity.pid,
        .process_name = processNameFor(identity.signingId),
        .bundle_id = identity.signingId,
        .signing_id = identity.signingId,
        .team_id = identity.teamId,
        .apple_signed = identity.isApplePlatformBinary,
        .path = std::nullopt,
        .remote_host = primitives.remoteHost,
        .remote_ip = primitives.remoteIp,
        .remote_port = primitives.remotePort,
        .proto = primitives.proto,
        .direction = primitives.direction,
    };
}

void FilterDataProvider::beginPausedEvaluation(const content_filter::FilterFlow& flow,
                                               const FlowPrimitives& primitives) {
    {
        const std::lock_guard lock(stateLock_);
        pausedFlows_.insert_or_assign(flow.identifier, flow);
    }
    const auto self = shared_from_this();
    failsafeQueue_->after(pauseFailsafe,
                          dispatch::weakly(self, [uuid = flow.identifier, primitives](FilterDataProvider& provider) {
                              provider.fireFailsafe(uuid, primitives);
                          }));
    // Counted against the user whose socket it is. Past that user's waiting
    // examinations, the failsafe holds the flow back.
    (void)examinations_.submit(flow.socketUser, dispatch::weakly(self, [uuid = flow.identifier,
                                                                        token = *flow.sourceAppAuditToken,
                                                                        sharing = flow.sharingAppAuditTokens,
                                                                        primitives](FilterDataProvider& provider) {
        provider.evaluatePausedFlow(uuid, token, sharing, primitives);
    }));
}

void FilterDataProvider::fireFailsafe(const Uuid& uuid, const FlowPrimitives& primitives) {
    // No flow stays paused for ever, and none passes unjudged: its program
    // retries, and the retry is judged anew, from the cache once the
    // examination is done.
    const auto now = services_.clock->now();
    std::optional<content_filter::FilterFlow> paused;
    std::optional<std::uint64_t> unnamedBefore;
    {
        const std::lock_guard lock(stateLock_);
        if (auto node = pausedFlows_.extract(uuid)) paused = std::move(node.mapped());
        if (!paused) return;  // the evaluation or the stop came first
        if (!lastHeldBackLine_ || now - *lastHeldBackLine_ >= heldBackLineInterval) {
            lastHeldBackLine_ = now;
            unnamedBefore = std::exchange(heldBackUnnamed_, 0);
        } else {
            ++heldBackUnnamed_;
        }
    }
    services_.framework.resumeFlow(*paused, NewFlowVerdict::holdBack());
    log_.error("pause failsafe fired — flow held back after 3.000000s");
    if (!unnamedBefore) return;
    services_.diag->warn(DiagnosticEvent::failsafe, [&] {
        const auto pid = platform::code_identity::processIdOf(*paused->sourceAppAuditToken);
        std::string line = "Connection of process " + std::to_string(pid) + " to " +
                           endpointText(primitives.remoteHost, primitives.remoteIp, primitives.remotePort) +
                           " was held back: its program could not be examined within 3s, its retry is judged anew";
        if (*unnamedBefore > 0) line += " (" + std::to_string(*unnamedBefore) + " more held back before it)";
        return line;
    });
}

void FilterDataProvider::evaluatePausedFlow(const Uuid& uuid, const AuditToken& token,
                                            const std::vector<AuditToken>& sharingTokens,
                                            const FlowPrimitives& primitives) {
    const auto source = resolveAndCacheIdentity(token);
    const auto sharing =
        source ? holderIdentities(token, *source, sharingTokens,
                                  [this](const AuditToken& other) { return resolveAndCacheIdentity(other); })
               : std::nullopt;

    std::optional<content_filter::FilterFlow> paused;
    {
        const std::lock_guard lock(stateLock_);
        if (auto node = pausedFlows_.extract(uuid)) paused = std::move(node.mapped());
    }
    // The failsafe held it back or the stop let it go: what was learnt is
    // cached for its retry, and nothing else changes.
    if (!paused) return;
    if (!sharing) return refuseUnreadProgram(*paused, token, primitives);
    const nerit::FlowInfo info = makeFlowInfo(judgedHolder(*source, *sharing, primitives), primitives);

    NewFlowVerdict verdict = makeAllowVerdict();
    if (firewall_.evaluate(info) == nerit::VerdictKind::Deny) {
        recordDrop(info);
        verdict = NewFlowVerdict::drop();
    } else {
        registerFlowMapping(uuid, info.flow_id);
    }
    services_.framework.resumeFlow(*paused, verdict);
}

void FilterDataProvider::refuseUnreadProgram(const content_filter::FilterFlow& paused, const AuditToken& token,
                                             const FlowPrimitives& primitives) {
    // A holder runs on, but what it runs cannot be read: it may be a program
    // the rules deny, so judging it as an unknown one could let that through.
    // Its next connection is examined anew.
    recordDrop(describeFlow(FlowIdentity::Resolved{.pid = platform::code_identity::processIdOf(token)}, primitives));
    services_.framework.resumeFlow(paused, NewFlowVerdict::drop());
}

void FilterDataProvider::recordDrop(const nerit::FlowInfo& info) {
    const std::lock_guard lock(stateLock_);
    stats_.noteDrop();
    pendingDrops_.add({.process = info.process_name, .host = info.remote_host, .ip = info.remote_ip,
                       .port = info.remote_port});
}

void FilterDataProvider::registerFlowMapping(const Uuid& uuid, std::uint64_t coreFlowId) {
    std::vector<FlowMapping> evicted;
    {
        const std::lock_guard lock(stateLock_);
        evicted = flowMappings_.add(uuid, coreFlowId);
    }
    if (evicted.empty()) return;
    // Their reports will be ignored from now on: close them in the core with
    // what is known, so they leave the live list and reach history.
    recordQueue_->async(dispatch::weakly(shared_from_this(), [evicted = std::move(evicted)](FilterDataProvider& provider) {
        for (const auto& mapping : evicted) {
            provider.firewall_.record_flow_stats(mapping.coreFlowId, mapping.bytesIn, mapping.bytesOut, true);
        }
    }));
}

void FilterDataProvider::handleReport(const content_filter::FilterReport& report) {
    const bool closed = report.event == content_filter::ReportEvent::flowClosed;
    if (!closed && report.event != content_filter::ReportEvent::statistics) return;
    if (!report.flow) return;
    const std::uint64_t bytesIn = byteCount(report.bytesInboundCount);
    const std::uint64_t bytesOut = byteCount(report.bytesOutboundCount);

    std::optional<FlowMapping> mapping;
    {
        const std::lock_guard lock(stateLock_);
        if (closed) {
            mapping = flowMappings_.take(*report.flow);
            stats_.noteClosedBytes(bytesIn, bytesOut);
        } else {
            mapping = flowMappings_.updateTotals(*report.flow, bytesIn, bytesOut);
        }
    }
    if (!mapping) return;
    recordQueue_->async(dispatch::weakly(
        shared_from_this(), [flowId = mapping->coreFlowId, bytesIn, bytesOut, closed](FilterDataProvider& provider) {
            provider.firewall_.record_flow_stats(flowId, bytesIn, bytesOut, closed);
        }));
}

std::optional<FlowIdentity::Resolved> FilterDataProvider::resolveAndCacheIdentity(const AuditToken& token) {
    {
        const std::lock_guard lock(stateLock_);
        if (auto cached = identityCache_.find(token)) return cached;
    }
    // Examining the code may take a while: flows and reports go on meanwhile.
    auto resolved = flowIdentity_.resolve(token);
    if (!resolved) return std::nullopt;
    const std::lock_guard lock(stateLock_);
    identityCache_.store(token, *resolved);
    return resolved;
}

}  // namespace brackenfold::filter
