/*
 * Derives the keys that protect a client's QUIC version 1 Initial packets from the destination
 * connection id alone. The salt and the id give an initial secret, that gives the client secret,
 * and three labels turn the client secret into key, IV and header-protection key. A failed step
 * makes the whole result empty.
 */
#include "core/quic/initial_keys.hpp"

#include <algorithm>

namespace nerit::quic {
namespace {

// RFC 9001 section 5.2: a published constant, not a secret.
constexpr std::array<std::uint8_t, 20> version1_initial_salt{0x38, 0x76, 0x2c, 0xf7, 0xf5, 0x59, 0x34,
                                                             0xb3, 0x4d, 0x17, 0x9a, 0xe6, 0xa4, 0xc8,
                                                             0x0c, 0xad, 0xcc, 0xbb, 0x7f, 0x0a};

// The size N is both the length put into the HKDF info and the size of the array, so the copy
// fills it exactly.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> expand_fixed(packet::Bytes secret, std::string_view label) {
    const auto bytes = expand_label(secret, label, N);
    if (!bytes) return std::nullopt;
    std::array<std::uint8_t, N> out{};
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> expand_label(packet::Bytes secret, std::string_view label,
                                                      std::size_t length) {
    constexpr std::string_view prefix = "tls13 ";
    // A single HMAC block is computed, so at most 32 bytes can be given out. The label length must
    // fit the one byte that carries it.
    if (length > std::tuple_size_v<Digest> || prefix.size() + label.size() > 255) return std::nullopt;
    std::vector<std::uint8_t> info;
    info.reserve(4 + prefix.size() + label.size() + 1);
    // For "quic key" and length 16 the info is 0x00 0x10, then 14 (6 + 8), the 14 label bytes, 0
    // and 1: 19 bytes, as reserved.
    info.push_back(static_cast<std::uint8_t>(length >> 8));
    info.push_back(static_cast<std::uint8_t>(length));
    info.push_back(static_cast<std::uint8_t>(prefix.size() + label.size()));
    info.insert(info.end(), prefix.begin(), prefix.end());
    info.insert(info.end(), label.begin(), label.end());
    info.push_back(0);  // empty context
    info.push_back(1);  // first HKDF-Expand block
    const auto block = hmac_sha256(secret, info);
    if (!block) return std::nullopt;
    return std::vector<std::uint8_t>(block->begin(), block->begin() + static_cast<std::ptrdiff_t>(length));
}

std::optional<InitialKeys> client_initial_keys(packet::Bytes destination_connection_id) {
    // This is HKDF-Extract: the salt is the HMAC key and the connection id the message, so the
    // arguments must not be swapped.
    const auto initial_secret = hmac_sha256(version1_initial_salt, destination_connection_id);
    if (!initial_secret) return std::nullopt;
    const auto client_secret = expand_label(*initial_secret, "client in", 32);
    if (!client_secret) return std::nullopt;
    const auto key = expand_fixed<16>(*client_secret, "quic key");
    const auto iv = expand_fixed<12>(*client_secret, "quic iv");
    const auto hp = expand_fixed<16>(*client_secret, "quic hp");
    if (!key || !iv || !hp) return std::nullopt;
    return InitialKeys{*key, *iv, *hp};
}

}  // namespace nerit::quic
