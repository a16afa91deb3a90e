#pragma once

// Reading DNS messages in the RFC 1035 wire format. Every input is hostile:
// bad input gives an empty or absent result, never a failure or a read
// outside the message.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/flow/ip_address.hpp"

namespace nerit::dns {

using Bytes = std::span<const std::uint8_t>;

// A name as text: labels joined by ".", no trailing dot, ASCII letters in
// lower case; the root name is the empty text.
struct NameRead {
    std::string name;
    // Just after the name where it started, i.e. after its first pointer.
    std::size_t next = 0;
    friend bool operator==(const NameRead&, const NameRead&) = default;
};

// An answered address and the name the first question asked for.
using AnswerPair = std::pair<flow::IpAddress, std::string>;

struct DnsQuery {
    std::uint16_t id = 0;
    std::string name;
    std::uint16_t qtype = 0;
    std::uint16_t qclass = 0;
    // Offset of the first byte after the first question.
    std::size_t question_end = 0;
    friend bool operator==(const DnsQuery&, const DnsQuery&) = default;
};

// Compression pointers may only go backwards, at most 128 per name; labels
// hold printable ASCII other than ".", and the text is at most 255 long.
std::optional<NameRead> read_name(Bytes message, std::size_t offset);

// Each IN A and IN AAAA answer paired with the first question's name,
// whatever alias chain led there. A response that breaks off keeps the pairs
// read before the break.
std::vector<AnswerPair> parse_answers(Bytes message);

// The first question of a query; its name must not use compression.
std::optional<DnsQuery> parse_query(Bytes message);

// The NXDOMAIN reply to `message`: its header and first question only.
// Empty when `query` is not what parse_query gives for this message.
std::vector<std::uint8_t> sinkhole_nxdomain(Bytes message, const DnsQuery& query);

}  // namespace nerit::dns
