/*
 * Walks a DNS response once, front to back, and ties the addresses in its answers to the name
 * first asked for. A single offset carries the walk: read_question moves it over the questions,
 * then the answer loop moves it record by record. A failure in the header or a question yields
 * nothing, while a failure among the answers ends the loop and keeps the pairs found so far.
 */
#include <array>
#include <cstring>

#include "core/dns/name_reader.hpp"

namespace nerit::dns {
namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kQuestionTail = 4;  // type, class
constexpr std::size_t kRecordFixed = 10;  // type, class, time to live, data length
constexpr std::uint16_t kClassIn = 1;
constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kTypeAaaa = 28;

// A question's name, `next` moved past its type and class; nothing when it
// does not fit.
std::optional<NameRead> read_question(Bytes message, std::size_t offset) {
    auto question = read_name(message, offset);
    // The subtraction can't wrap, because read_name never returns a `next` beyond the message
    // size.
    if (!question || message.size() - question->next < kQuestionTail) return std::nullopt;
    question->next += kQuestionTail;
    return question;
}

// Type and data length must agree before the copy, so an AAAA record of 4 bytes gives nothing.
std::optional<flow::IpAddress> answered_address(std::uint16_t type, std::uint16_t klass, Bytes data) {
    if (klass != kClassIn) return std::nullopt;
    if (type == kTypeA && data.size() == 4) {
        std::array<std::uint8_t, 4> octets{};
        std::memcpy(octets.data(), data.data(), octets.size());
        return flow::IpAddress::v4(octets);
    }
    if (type == kTypeAaaa && data.size() == 16) {
        std::array<std::uint8_t, 16> octets{};
        std::memcpy(octets.data(), data.data(), octets.size());
        return flow::IpAddress::v6(octets);
    }
    return std::nullopt;
}

}  // namespace

std::vector<AnswerPair> parse_answers(Bytes message) {
    if (message.size() < kHeaderSize) return {};
    const std::uint16_t question_count = read_u16(message, 4);
    const std::uint16_t answer_count = read_u16(message, 6);
    if (question_count == 0 || answer_count == 0) return {};

    const auto first_question = read_question(message, kHeaderSize);
    if (!first_question) return {};
    std::size_t offset = first_question->next;
    // Later questions are read just to find where the answers start; their names are dropped.
    for (std::uint16_t i = 1; i < question_count; ++i) {
        const auto question = read_question(message, offset);
        if (!question) return {};
        offset = question->next;
    }

    std::vector<AnswerPair> pairs;
    for (std::uint16_t i = 0; i < answer_count; ++i) {
        const auto owner = read_name(message, offset);
        // The owner name serves to find the fixed fields and isn't compared with the question,
        // which lets answers under an alias count.
        if (!owner || message.size() - owner->next < kRecordFixed) break;
        const std::size_t fixed = owner->next;
        const std::uint16_t type = read_u16(message, fixed);
        const std::uint16_t klass = read_u16(message, fixed + 2);
        const std::uint16_t data_length = read_u16(message, fixed + 8);
        const std::size_t data_start = fixed + kRecordFixed;
        // Comparing against the remaining bytes keeps the subspan below in range.
        if (message.size() - data_start < data_length) break;

        if (auto address = answered_address(type, klass, message.subspan(data_start, data_length))) {
            pairs.emplace_back(*address, first_question->name);
        }
        // Skipped record types advance the offset too. With fixed fields at 31 and 4 data bytes,
        // data starts at 41 and the next record at 45.
        offset = data_start + data_length;
    }
    return pairs;
}

}  // namespace nerit::dns
