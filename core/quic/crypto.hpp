#pragma once

// The few primitives QUIC Initial protection needs, over OpenSSL's libcrypto.
// Each gives nothing when the library refuses; nothing here throws.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/packet/bytes.hpp"

namespace nerit::quic {

using Block = std::array<std::uint8_t, 16>;
using Digest = std::array<std::uint8_t, 32>;

std::optional<Digest> hmac_sha256(packet::Bytes key, packet::Bytes data);

// One AES-128 block in ECB mode: the header-protection mask.
std::optional<Block> aes128_ecb(const Block& key, const Block& block);

// AES-128-GCM decryption of `sealed` (ciphertext followed by its 16-byte
// tag); nothing when the tag does not authenticate.
std::optional<std::vector<std::uint8_t>> aes128_gcm_open(const Block& key, const std::array<std::uint8_t, 12>& nonce,
                                                         packet::Bytes associated_data, packet::Bytes sealed);

}  // namespace nerit::quic
