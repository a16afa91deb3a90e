#include "core/quic/crypto_stream.hpp"

#include <algorithm>

#include "core/packet/client_hello.hpp"
#include "core/quic/reader.hpp"

namespace nerit::quic {
namespace {

constexpr std::uint64_t frame_padding = 0x00;
constexpr std::uint64_t frame_ping = 0x01;
constexpr std::uint64_t frame_ack = 0x02;
constexpr std::uint64_t frame_ack_ecn = 0x03;
constexpr std::uint64_t frame_crypto = 0x06;
constexpr std::uint8_t client_hello_type = 1;

// Skips `count` variable-length integers; false when the bytes run out.
bool skip_varints(Reader& reader, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!reader.varint()) return false;
    }
    return true;
}

bool skip_ack(Reader& reader, bool with_ecn) {
    // Largest acknowledged, ACK delay; then the range count n, the first
    // range, and n gap/length pairs. A huge n ends at the end of the bytes.
    if (!skip_varints(reader, 2)) return false;
    const auto ranges = reader.varint();
    if (!ranges || !skip_varints(reader, 1)) return false;
    for (std::uint64_t i = 0; i < *ranges; ++i) {
        if (!skip_varints(reader, 2)) return false;
    }
    return !with_ecn || skip_varints(reader, 3);
}

}  // namespace

void CryptoCollector::walk_frames(packet::Bytes plaintext) {
    Reader reader(plaintext);
    while (const auto type = reader.varint()) {
        if (*type == frame_padding || *type == frame_ping) continue;
        if (*type == frame_ack || *type == frame_ack_ecn) {
            if (!skip_ack(reader, *type == frame_ack_ecn)) return;
            continue;
        }
        if (*type != frame_crypto) return;
        const auto offset = reader.varint();
        const auto length = offset ? reader.varint() : std::nullopt;
        const auto data = length ? reader.take(*length) : std::nullopt;
        if (!data) return;
        // The data is present, so its length is bounded by the datagram and
        // the sum cannot wrap.
        total_ += *length;
        if (total_ > max_crypto_bytes) return;
        chunks_.push_back({*offset, std::vector<std::uint8_t>(data->begin(), data->end())});
    }
}

SniOutcome CryptoCollector::outcome() && {
    if (chunks_.empty()) return {SniOutcome::NeedMore{}};
    std::stable_sort(chunks_.begin(), chunks_.end(),
                     [](const CryptoChunk& a, const CryptoChunk& b) { return a.offset < b.offset; });

    // Every offset is at most the stitched length here, which the cap keeps
    // small, so no sum below can wrap.
    std::vector<std::uint8_t> stream;
    for (const CryptoChunk& chunk : chunks_) {
        if (chunk.offset > stream.size()) break;
        const std::uint64_t end = chunk.offset + chunk.data.size();
        if (end <= stream.size()) continue;
        const auto fresh = static_cast<std::ptrdiff_t>(stream.size() - chunk.offset);
        stream.insert(stream.end(), chunk.data.begin() + fresh, chunk.data.end());
    }
    if (stream.empty()) return {SniOutcome::NeedMore{}};
    if (stream[0] != client_hello_type) return {SniOutcome::Absent{}};

    // No record layer in QUIC. An incomplete message reads as malformed,
    // which here means that more datagrams are needed.
    packet::Cursor cursor(stream);
    auto hello = packet::parse_client_hello_sni(cursor);
    if (auto* name = std::get_if<packet::HelloResult::Name>(&hello.value)) {
        return {SniOutcome::Found{std::move(name->host)}};
    }
    if (std::holds_alternative<packet::HelloResult::NoName>(hello.value)) return {SniOutcome::Absent{}};
    return {SniOutcome::NeedMore{}};
}

}  // namespace nerit::quic
