#pragma once

// Test-only: client Initial packets protected as a QUIC client would send
// them, with the knobs tests need to make them wrong in one way at a time.

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/packet/testing/byte_writer.hpp"
#include "core/quic/initial_keys.hpp"

namespace nerit::quic::testing {

using packet::testing::ByteVector;

inline void put_varint(ByteVector& out, std::uint64_t value) {
    using packet::testing::put16;
    using packet::testing::put32;
    using packet::testing::put8;
    if (value < 0x40) {
        put8(out, value);
    } else if (value < 0x4000) {
        put16(out, 0x4000 | value);
    } else if (value < 0x40000000) {
        put32(out, 0x80000000 | value);
    } else {
        put32(out, 0xC0000000 | (value >> 32));
        put32(out, value);
    }
}

inline ByteVector crypto_frame(std::uint64_t offset, std::span<const std::uint8_t> data) {
    ByteVector out{0x06};
    put_varint(out, offset);
    put_varint(out, data.size());
    packet::testing::put(out, data);
    return out;
}

struct SealOptions {
    ByteVector destination{0x83, 0x94, 0xc8, 0xf0, 0x3e, 0x51, 0x57, 0x08};
    ByteVector source{};
    ByteVector token{};
    std::uint32_t version = 1;
    std::uint32_t packet_number = 0;
    std::size_t number_length = 4;  // 1 to 4
    // PADDING frames are added until the datagram is at least this long.
    std::size_t datagram_size = 1200;
    // Bytes after the packet in the same datagram.
    ByteVector trailing{};
};

// Seals `frames` into one client Initial packet. Keys are always those of
// version 1, whatever `version` the header says.
inline ByteVector seal_client_initial(const SealOptions& options, ByteVector frames) {
    using namespace packet::testing;
    const auto keys = client_initial_keys(options.destination);
    if (!keys) throw std::runtime_error("no initial keys");

    const auto header_for = [&](std::size_t payload_size) {
        ByteVector header{static_cast<std::uint8_t>(0xC0 | (options.number_length - 1))};
        put32(header, options.version);
        put8(header, options.destination.size());
        put(header, options.destination);
        put8(header, options.source.size());
        put(header, options.source);
        put_varint(header, options.token.size());
        put(header, options.token);
        // Always the 4-byte form, so the header's size does not depend on it.
        put32(header, 0x80000000 | (options.number_length + payload_size + 16));
        return header;
    };
    const std::size_t unpadded = header_for(frames.size()).size() + options.number_length + frames.size() + 16;
    if (unpadded < options.datagram_size) frames.insert(frames.end(), options.datagram_size - unpadded, 0x00);
    // The header-protection sample needs 20 bytes from the packet number on,
    // as a sender would make sure of.
    const std::size_t sample_room = options.number_length + frames.size() + 16 + options.trailing.size();
    if (sample_room < 20) frames.insert(frames.end(), 20 - sample_room, 0x00);

    ByteVector datagram = header_for(frames.size());
    const std::size_t number_at = datagram.size();
    for (std::size_t i = options.number_length; i-- > 0;) put8(datagram, options.packet_number >> (8 * i));
    const ByteVector associated_data = datagram;

    std::array<std::uint8_t, 12> nonce = keys->iv;
    for (std::size_t i = 0; i < 4; ++i) nonce[8 + i] ^= static_cast<std::uint8_t>(options.packet_number >> (24 - 8 * i));
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                               &EVP_CIPHER_CTX_free);
    ByteVector sealed(frames.size() + 16);
    int length = 0;
    int final_length = 0;
    if (EVP_EncryptInit_ex2(context.get(), EVP_aes_128_gcm(), keys->key.data(), nonce.data(), nullptr) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &length, associated_data.data(),
                          static_cast<int>(associated_data.size())) != 1 ||
        EVP_EncryptUpdate(context.get(), sealed.data(), &length, frames.data(), static_cast<int>(frames.size())) !=
            1 ||
        EVP_EncryptFinal_ex(context.get(), sealed.data() + length, &final_length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + frames.size()) != 1) {
        throw std::runtime_error("sealing failed");
    }
    put(datagram, sealed);
    put(datagram, options.trailing);

    Block sample{};
    std::copy_n(datagram.begin() + static_cast<std::ptrdiff_t>(number_at + 4), sample.size(), sample.begin());
    const auto mask = aes128_ecb(keys->hp, sample);
    if (!mask) throw std::runtime_error("no mask");
    datagram[0] ^= static_cast<std::uint8_t>((*mask)[0] & 0x0F);
    for (std::size_t i = 0; i < options.number_length; ++i) datagram[number_at + i] ^= (*mask)[1 + i];
    return datagram;
}

}  // namespace nerit::quic::testing
