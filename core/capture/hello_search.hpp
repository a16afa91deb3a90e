#pragma once

#include <cstdint>
#include <optional>

#include "core/capture/flow_table.hpp"
#include "core/packet/bytes.hpp"

namespace nerit::capture {

// Accounts one packet of `bytes` to the flow (stamped `now`) and, for an
// outbound TCP payload, advances the search for its ClientHello. Segments
// are joined in capture order; sequence numbers are not looked at. True
// only when this packet made the server name known.
bool record_and_sni(FlowEntry& entry, bool outbound, std::uint64_t bytes, std::optional<packet::Bytes> payload,
                    flow::Instant now);

}  // namespace nerit::capture
