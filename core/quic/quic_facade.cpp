/*
 * Turns any exception, such as a failed allocation, into Absent, since one leaving a noexcept
 * function would end the program.
 */
#include "core/quic/quic_facade.hpp"

#include "core/quic/quic_sni.hpp"

namespace nerit {

SniOutcome sni_from_quic_initials(const std::vector<std::vector<std::uint8_t>>& datagrams) noexcept {
    try {
        // The views borrow the caller's buffers, which outlive this call.
        const std::vector<packet::Bytes> views(datagrams.begin(), datagrams.end());
        return quic::extract_sni_from_quic_initials(views);
    } catch (...) {
        return {SniOutcome::Absent{}};
    }
}

SniOutcome sni_from_quic_initial(std::span<const std::uint8_t> datagram) noexcept {
    try {
        return quic::extract_sni_from_quic_initial(datagram);
    } catch (...) {
        return {SniOutcome::Absent{}};
    }
}

}  // namespace nerit
