#include <array>

#include "core/dns/name_reader.hpp"

namespace nerit::dns {
namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::uint8_t kResponseFlag = 0x80;
constexpr std::uint8_t kAuthoritativeFlag = 0x04;
constexpr std::uint8_t kTruncatedFlag = 0x02;
// Recursion available, Z, AD and CD clear, response code 3 (NXDOMAIN).
constexpr std::uint8_t kNxdomainFlags = 0x83;

}  // namespace

std::optional<DnsQuery> parse_query(Bytes message) {
    if (message.size() < kHeaderSize || read_u16(message, 4) == 0) return std::nullopt;
    auto name = read_name(message, kHeaderSize, Compression::Refuse);
    if (!name || message.size() - name->next < 4) return std::nullopt;
    return DnsQuery{
        .id = read_u16(message, 0),
        .name = std::move(name->name),
        .qtype = read_u16(message, name->next),
        .qclass = read_u16(message, name->next + 2),
        .question_end = name->next + 4,
    };
}

std::vector<std::uint8_t> sinkhole_nxdomain(Bytes message, const DnsQuery& query) {
    // The reply copies up to question_end: an offset that this message does
    // not produce would copy the wrong bytes or read past the end.
    if (parse_query(message) != query) return {};

    // Same id; QR set, opcode and RD kept, AA and TC cleared; one question,
    // no records.
    const std::uint8_t flags = static_cast<std::uint8_t>((message[2] | kResponseFlag) &
                                                         ~(kAuthoritativeFlag | kTruncatedFlag));
    const std::array<std::uint8_t, kHeaderSize> header = {message[0], message[1], flags, kNxdomainFlags, 0, 1};
    std::vector<std::uint8_t> reply(header.begin(), header.end());
    reply.insert(reply.end(), message.begin() + kHeaderSize,
                 message.begin() + static_cast<std::ptrdiff_t>(query.question_end));
    return reply;
}

}  // namespace nerit::dns
