/*
 * Splits a pktap capture record into process names and ids, flags, link type and the frame behind
 * the header. Numbers are read in host byte order, and the header's own length at offset 0 decides
 * where the payload starts and whether the effective process's fields are read. The names are
 * copied out as text, but the payload stays a view into the input.
 */
#include "core/packet/pktap.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/flow/text.hpp"
#include "core/packet/utf8_lossy.hpp"

namespace nerit::packet {
namespace {

constexpr std::size_t name_field = 17;
// The end of the command name: 56 + 17.
constexpr std::uint32_t min_header = 73;
// The effective process's fields end at 105.
constexpr std::uint32_t min_header_with_effective = 105;
constexpr std::uint32_t record_type_packet = 1;

std::uint32_t host_u32(Bytes bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

std::int32_t host_i32(Bytes bytes, std::size_t at) {
    std::int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

}  // namespace

std::optional<PktapPacket> parse_pktap(Bytes bytes) {
    if (bytes.size() < 4) return std::nullopt;
    const std::uint32_t header_length = host_u32(bytes, 0);
    // This keeps the fixed offsets below 73 inside the bytes, which host_u32 and host_i32 rely on
    // since they check nothing.
    if (header_length < min_header || header_length > bytes.size()) return std::nullopt;
    if (host_u32(bytes, 4) != record_type_packet) return std::nullopt;

    auto comm = read_cstr(bytes, 56);
    if (!comm) return std::nullopt;
    PktapPacket packet{
        .comm = std::move(*comm),
        .payload = bytes.subspan(header_length),
        .dlt = host_u32(bytes, 8),
        .flags = host_u32(bytes, 36),
        .pid = host_i32(bytes, 52),
    };
    // A shorter header, say 100 bytes, still parses, with ecomm and epid left at their defaults.
    if (header_length >= min_header_with_effective) {
        auto ecomm = read_cstr(bytes, 88);
        if (!ecomm) return std::nullopt;
        packet.ecomm = std::move(*ecomm);
        packet.epid = host_i32(bytes, 84);
    }
    return packet;
}

// A name that fills all 17 bytes needs no terminator: find then returns the end of the field.
std::optional<std::string> read_cstr(Bytes bytes, std::size_t offset) {
    if (!fits(bytes.size(), offset, name_field)) return std::nullopt;
    const Bytes field = bytes.subspan(offset, name_field);
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    const std::string_view raw(reinterpret_cast<const char*>(field.data()),
                               static_cast<std::size_t>(end - field.begin()));
    const std::string decoded = decode_utf8_lossy(raw);
    return std::string(flow::trim_white_space(decoded));
}

}  // namespace nerit::packet
