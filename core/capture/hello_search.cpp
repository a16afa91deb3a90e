#include "core/capture/hello_search.hpp"

#include "core/packet/client_hello.hpp"

namespace nerit::capture {
namespace {

constexpr std::uint8_t handshake_record = 22;

}  // namespace

bool record_and_sni(FlowEntry& entry, bool outbound, std::uint64_t bytes, std::optional<packet::Bytes> payload,
                    flow::Instant now) {
    (outbound ? entry.flow.bytes_out : entry.flow.bytes_in) += bytes;
    entry.flow.last_seen = now;

    if (!payload || payload->empty() || !entry.hello_buf) return false;
    std::vector<std::uint8_t>& buffer = *entry.hello_buf;
    // A flow whose first payload is not a handshake record is not TLS, and
    // one that outgrows the cap would never complete: stop looking at both.
    const bool taken = buffer.empty() ? (*payload)[0] == handshake_record && payload->size() <= SNI_BUF_MAX
                                      : buffer.size() + payload->size() <= SNI_BUF_MAX;
    if (!taken) {
        entry.hello_buf.reset();
        return false;
    }
    buffer.insert(buffer.end(), payload->begin(), payload->end());

    SniOutcome outcome = packet::extract_sni(buffer);
    if (std::holds_alternative<SniOutcome::NeedMore>(outcome.value)) return false;
    entry.hello_buf.reset();
    if (auto* found = std::get_if<SniOutcome::Found>(&outcome.value)) {
        entry.flow.endpoint.host = std::move(found->host);
        return true;
    }
    return false;
}

}  // namespace nerit::capture
