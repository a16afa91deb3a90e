/*
 * Checks parse_answers on messages put together with the Message builder or made by damaging a
 * valid three-answer response. The tests separate two outcomes: damage before the answers must
 * give an empty result, while damage among them must keep the earlier pairs. The helpers patched
 * and prefix work on copies, so each case starts from the same valid bytes. A final randomized
 * test checks a bound on the names instead of exact results.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "core/dns/dns_message.hpp"
#include "core/dns/dns_test_message.hpp"

namespace nerit::dns {
namespace {

using namespace testing_support;

flow::IpAddress ip(const char* text) { return *flow::IpAddress::parse(text); }

// The sixteen bytes of 2001:db8::1.
const std::initializer_list<std::uint8_t> kV6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

TEST(ParseAnswers, EveryAddressIsTiedToTheQuestionThroughAnAliasChain) {
    Message message;
    message.header(0x1234, 0x8180, 1, 3).question("WWW.Example.com");
    // This CNAME record is written field by field because its data is a name whose encoded length
    // isn't known until it has been appended.
    message.pointer(12).u16(kTypeCname).u16(kClassIn).u16(0).u16(60);
    const std::uint16_t alias_length_at = message.here();
    message.u16(0);
    const std::uint16_t alias_at = message.here();
    message.name("edge.cdn.example");
    // Fills in the zero length written above. The alias takes 18 bytes, from 45 to 63, so changing
    // the low byte is enough.
    message.bytes[alias_length_at + 1] = static_cast<std::uint8_t>(message.here() - alias_at);
    // These owners point at the alias, not at the question, yet the expected pairs carry the
    // question's name in lower case.
    message.pointer(alias_at).record_tail(kTypeA, kClassIn, {192, 0, 2, 1});
    message.pointer(alias_at).record_tail(kTypeA, kClassIn, {192, 0, 2, 2});

    EXPECT_THAT(parse_answers(message.bytes),
                testing::ElementsAre(AnswerPair{ip("192.0.2.1"), "www.example.com"},
                                     AnswerPair{ip("192.0.2.2"), "www.example.com"}));
}

// Every record here is framed correctly, so the walk passes over all five. The last four fail on A
// length, class, AAAA length and type in turn.
TEST(ParseAnswers, OnlyInAddressesOfTheRightLengthCount) {
    Message message;
    message.header(1, 0x8180, 1, 5).question("example.com", kTypeAaaa);
    message.record(kTypeAaaa, kClassIn, kV6);
    message.record(kTypeA, kClassIn, {192, 0, 2, 1, 9});  // data length 5
    message.record(kTypeA, kClassCh, {192, 0, 2, 2});
    message.record(kTypeAaaa, kClassIn, {192, 0, 2, 3});  // AAAA of length 4
    message.record(16, kClassIn, {3, 'a', 'b', 'c'});      // TXT
    EXPECT_THAT(parse_answers(message.bytes), testing::ElementsAre(AnswerPair{ip("2001:db8::1"), "example.com"}));
}

TEST(ParseAnswers, ExtraQuestionsAreSkippedButMustRead) {
    Message good;
    good.header(1, 0x8180, 2, 1).question("first.example").question("second.example");
    good.record(kTypeA, kClassIn, {192, 0, 2, 1});
    EXPECT_THAT(parse_answers(good.bytes), testing::ElementsAre(AnswerPair{ip("192.0.2.1"), "first.example"}));

    Message bad;
    // The second question starts at 31 and points forward to 200, which read_name refuses. The
    // intact first question and answer must not rescue the message.
    bad.header(1, 0x8180, 2, 1).question("first.example").pointer(200).u16(1).u16(1);
    bad.record(kTypeA, kClassIn, {192, 0, 2, 1});
    EXPECT_THAT(parse_answers(bad.bytes), testing::IsEmpty());
}

TEST(ParseAnswers, TheRootQuestionPairsWithTheEmptyName) {
    Message message;
    // An empty dotted name encodes as one zero byte at offset 12. An empty name is a successful
    // read and must not be taken for a failed one.
    message.header(1, 0x8180, 1, 1).question("");
    message.pointer(12).record_tail(kTypeA, kClassIn, {192, 0, 2, 1});
    EXPECT_THAT(parse_answers(message.bytes), testing::ElementsAre(AnswerPair{ip("192.0.2.1"), ""}));
}

// A response with three A answers, to cut and damage.
Message three_answers() {
    Message message;
    message.header(7, 0x8180, 1, 3).question("example.com");
    for (std::uint8_t i = 1; i <= 3; ++i) message.record(kTypeA, kClassIn, {192, 0, 2, i});
    return message;
}

// Takes the bytes by value, so the caller's message stays intact. An offset outside the message
// throws from at() instead of writing past the end.
std::vector<std::uint8_t> patched(std::vector<std::uint8_t> bytes,
                                  std::initializer_list<std::pair<std::size_t, std::uint8_t>> changes) {
    for (const auto& [offset, value] : changes) bytes.at(offset) = value;
    return bytes;
}

std::vector<std::uint8_t> prefix(const std::vector<std::uint8_t>& bytes, std::size_t length) {
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)};
}

TEST(ParseAnswers, DamageKeepsThePairsReadBeforeIt) {
    const std::vector<std::uint8_t> whole = three_answers().bytes;
    // Owner pointer, fixed fields and IPv4 data make 16 bytes. The whole message is 77 bytes, so
    // the second record starts at 45 and the third at 61. Within a record, bytes 10 and 11 hold
    // the data length.
    const std::size_t record_size = 2 + 10 + 4;
    const std::size_t second = whole.size() - 2 * record_size;
    const std::size_t third = whole.size() - record_size;

    EXPECT_EQ(parse_answers(whole).size(), 3u);
    // Cuts run from 61, where the third record is gone entirely, to 76, where its last data byte
    // is missing. Both ends must leave two pairs.
    for (std::size_t cut = third; cut < whole.size(); ++cut) {
        EXPECT_EQ(parse_answers(prefix(whole, cut)).size(), 2u) << "cut at " << cut;
    }
    // The second answer's owner points at itself: the walk ends after the first.
    const auto self_pointer = patched(whole, {{second, 0xC0}, {second + 1, static_cast<std::uint8_t>(second)}});
    EXPECT_EQ(parse_answers(self_pointer).size(), 1u);
    // The second answer claims more data than the message holds.
    EXPECT_EQ(parse_answers(patched(whole, {{second + 11, 200}})).size(), 1u);
    // More answers counted than present.
    EXPECT_EQ(parse_answers(patched(whole, {{7, 9}})).size(), 3u);
}

TEST(ParseAnswers, NothingBeforeTheAnswersMayFail) {
    const std::vector<std::uint8_t> whole = three_answers().bytes;
    // Offsets 5 and 7 are the low bytes of the question and answer counts, and 12 is where the
    // question name starts. That name takes 13 bytes, so three more leave the type and half of the
    // class.
    const std::vector<std::vector<std::uint8_t>> broken = {
        patched(whole, {{5, 0}}),                // no question
        patched(whole, {{7, 0}}),                // no answer
        patched(whole, {{12, 0xC0}, {13, 14}}),  // question name points forward
        patched(whole, {{12, 0xC0}, {13, 12}}),  // question name points at itself
        prefix(whole, 12),                       // header only
        prefix(whole, 11),                       // short header
        prefix(whole, 12 + 13 + 3),              // question class cut off
    };
    for (const auto& message : broken) EXPECT_THAT(parse_answers(message), testing::IsEmpty());
}

// Of the header, parse_answers uses just the two counts in bytes 4 to 7, so changes to bytes 2 and
// 3 can't alter the result.
TEST(ParseAnswers, HeaderFlagsAreNotRead) {
    // Marked as a query with response code NXDOMAIN: read all the same.
    const auto query_marked = patched(three_answers().bytes, {{2, 0x01}, {3, 0x03}});
    EXPECT_EQ(parse_answers(query_marked).size(), 3u);
}

// Mutations of a valid response: pairs or nothing, never a read outside it
// (the sanitizers watch every byte).
TEST(ParseAnswers, MutatedResponsesNeverReadOutside) {
    const Message whole = three_answers();
    // The fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> position(0, whole.bytes.size() - 1);
    std::uniform_int_distribution<int> value(0, 255);
    for (int round = 0; round < 50000; ++round) {
        std::vector<std::uint8_t> message = whole.bytes;
        // One to four writes per round. Two may hit the same position, and a write may leave the
        // old value in place.
        for (int flips = 1 + round % 4; flips > 0; --flips) {
            message[position(random)] = static_cast<std::uint8_t>(value(random));
        }
        // Lengths fall between 12 and the full 77 bytes. The header is therefore always complete
        // and the mutations reach the code behind the first size check.
        message.resize(std::min(message.size(), position(random) + 12));
        for (const AnswerPair& pair : parse_answers(message)) EXPECT_LE(pair.second.size(), 255u);
    }
}

}  // namespace
}  // namespace nerit::dns
