#pragma once

// The CRYPTO frames of decrypted client Initial packets, put back in stream
// order to rebuild the start of the TLS handshake.

#include <cstdint>
#include <vector>

#include "core/ffi/sni_outcome.hpp"
#include "core/packet/bytes.hpp"

namespace nerit::quic {

// The most CRYPTO bytes one call collects, retransmitted copies included.
inline constexpr std::uint64_t max_crypto_bytes = 16384;

struct CryptoChunk {
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> data;
};

class CryptoCollector {
public:
    // Walks the frames of one packet's plaintext until a frame it cannot
    // pass, collecting CRYPTO data. Once the running total passes the cap,
    // that frame and every later CRYPTO frame are dropped.
    void walk_frames(packet::Bytes plaintext);

    // The name from the collected data, read from stream offset 0 up to the
    // first gap.
    SniOutcome outcome() &&;

private:
    std::vector<CryptoChunk> chunks_;
    std::uint64_t total_ = 0;
};

}  // namespace nerit::quic
