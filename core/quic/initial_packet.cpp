#include "core/quic/initial_packet.hpp"

#include <algorithm>

#include "core/quic/initial_keys.hpp"
#include "core/quic/reader.hpp"

namespace nerit::quic {
namespace {

constexpr std::size_t max_connection_id = 20;
// The sample starts 4 bytes after the packet number's offset, whatever the
// number's length, and is one AES block.
constexpr std::size_t sample_offset = 4;
constexpr std::size_t min_length = sample_offset + 16;

// A connection id: its length byte, at most 20, the id, and at least one
// byte after it.
std::optional<packet::Bytes> connection_id(Reader& reader) {
    const auto length = reader.u8();
    if (!length || *length > max_connection_id) return std::nullopt;
    const auto id = reader.take(*length);
    if (!id || reader.remaining() < 1) return std::nullopt;
    return id;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> open_client_initial(packet::Bytes datagram) {
    // Long header, fixed bit, packet type Initial; then version 1.
    if (datagram.size() < 6 || (datagram[0] & 0xF0) != 0xC0) return std::nullopt;
    if (packet::be32(datagram, 1) != 1) return std::nullopt;

    Reader reader(datagram.subspan(5));
    const auto destination = connection_id(reader);
    if (!destination || !connection_id(reader)) return std::nullopt;
    const auto token_length = reader.varint();
    if (!token_length || !reader.take(*token_length)) return std::nullopt;
    const auto length = reader.varint();
    if (!length) return std::nullopt;
    const std::size_t number_at = 5 + reader.position();
    if (*length > datagram.size() - number_at || *length < min_length) return std::nullopt;
    const std::size_t packet_end = number_at + static_cast<std::size_t>(*length);

    const auto keys = client_initial_keys(*destination);
    if (!keys) return std::nullopt;

    Block sample{};
    std::copy_n(datagram.begin() + static_cast<std::ptrdiff_t>(number_at + sample_offset), sample.size(),
                sample.begin());
    const auto mask = aes128_ecb(keys->hp, sample);
    if (!mask) return std::nullopt;

    // The associated data is the header as sent before protection.
    const auto first_byte = static_cast<std::uint8_t>(datagram[0] ^ ((*mask)[0] & 0x0F));
    const std::size_t number_length = (first_byte & 0x03u) + 1;
    std::vector<std::uint8_t> header;
    header.reserve(number_at + number_length);
    header.push_back(first_byte);
    header.insert(header.end(), datagram.begin() + 1, datagram.begin() + static_cast<std::ptrdiff_t>(number_at));
    // The packet number is used as sent, without reconstruction against a
    // largest acknowledged number: the first packets are numbered from 0.
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < number_length; ++i) {
        const auto byte = static_cast<std::uint8_t>(datagram[number_at + i] ^ (*mask)[1 + i]);
        header.push_back(byte);
        number = number << 8 | byte;
    }

    std::array<std::uint8_t, 12> nonce = keys->iv;
    for (std::size_t i = 0; i < 4; ++i) nonce[8 + i] ^= static_cast<std::uint8_t>(number >> (24 - 8 * i));

    const std::size_t payload_at = number_at + number_length;
    return aes128_gcm_open(keys->key, nonce, header, datagram.subspan(payload_at, packet_end - payload_at));
}

}  // namespace nerit::quic
