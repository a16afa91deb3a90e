#pragma once

// The platform-free half of packet capture: every captured packet, in the
// capture-header form, goes through here. Flows are tracked and named, and
// handed to a callback as they open, get their name, stay active and close.

#include <cstdint>
#include <functional>
#include <memory>

#include "core/capture/flow_table.hpp"
#include "core/capture/monotonic_clock.hpp"
#include "core/capture/proc_resolver.hpp"
#include "core/flow/clock.hpp"
#include "core/flow/flow.hpp"
#include "core/packet/pktap.hpp"

namespace nerit::capture {

enum class CaptureEvent : std::uint8_t {
    // The packet created the flow.
    Opened = 0,
    // The packet made the server name known.
    Named = 1,
    // A packet of a known flow, 2 or more whole seconds after its last report.
    Updated = 2,
    // FIN or RST on a known flow: the flow is Closed and leaves the table.
    Closed = 3,
};

// Called synchronously on the capturing thread. The flow is the engine's
// own and must be copied to be kept.
using OnFlow = std::function<void(const flow::Flow&, CaptureEvent)>;

class CaptureEngine {
public:
    CaptureEngine(OnFlow on_flow, std::shared_ptr<ProcessPaths> paths, std::shared_ptr<const flow::Clock> clock,
                  std::shared_ptr<const MonotonicClock> monotonic);

    // Packets that cannot be parsed, that went neither in nor out, or that
    // are neither TCP nor UDP are skipped silently.
    void process(const packet::PktapPacket& packet);

    std::size_t flow_count() const { return table_.size(); }

private:
    struct Attribution {
        std::int32_t pid = 0;
        std::string name;
        std::optional<std::string> path;
    };
    Attribution attribute(const packet::PktapPacket& packet);
    void report(const flow::Flow& flow, CaptureEvent event) const;

    OnFlow on_flow_;
    ProcResolver resolver_;
    std::shared_ptr<const flow::Clock> clock_;
    std::shared_ptr<const MonotonicClock> monotonic_;
    FlowTable table_;
};

}  // namespace nerit::capture
