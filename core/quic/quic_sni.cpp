/*
 * Opens each datagram by itself and feeds the plaintext of those that open to one collector, which
 * joins their frames.
 */
#include "core/quic/quic_sni.hpp"

#include "core/quic/crypto_stream.hpp"
#include "core/quic/initial_packet.hpp"

namespace nerit::quic {

SniOutcome extract_sni_from_quic_initials(std::span<const packet::Bytes> datagrams) {
    CryptoCollector collector;
    bool decrypted = false;
    for (const packet::Bytes datagram : datagrams) {
        const auto plaintext = open_client_initial(datagram);
        if (!plaintext) continue;
        decrypted = true;
        collector.walk_frames(*plaintext);
    }
    // Only when no datagram opened is the answer settled here; otherwise the collector decides.
    if (!decrypted) return {SniOutcome::Absent{}};
    return std::move(collector).outcome();
}

SniOutcome extract_sni_from_quic_initial(packet::Bytes datagram) {
    return extract_sni_from_quic_initials(std::span(&datagram, 1));
}

}  // namespace nerit::quic
