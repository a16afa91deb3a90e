/*
 * Exercises the parser that reads the first question of a DNS query and the builder that turns
 * that query into an NXDOMAIN reply. The tests assemble messages byte by byte, parse them, and
 * hand message and parsed query together to the builder, which has to find that the two agree.
 * Offsets follow the wire format: a 12-byte header, the encoded name, then two bytes each for type
 * and class.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "core/dns/dns_message.hpp"
#include "core/dns/dns_test_message.hpp"

namespace nerit::dns {
namespace {

using namespace testing_support;

// A recursive query for an AAAA record with an EDNS option record after it.
Message query_with_edns() {
    Message message;
    message.header(0xBEEF, 0x0100, 1, 0, 0, 1).question("Mail.Example.ORG", kTypeAaaa);
    message.byte(0).u16(kTypeOpt).u16(4096).u16(0).u16(0).u16(0);
    return message;
}

TEST(ParseQuery, ReadsTheFirstQuestion) {
    const Message message = query_with_edns();
    // The name takes 18 bytes: a length byte before each of mail, example and org (5 + 8 + 4) and
    // the closing zero. Letter case is folded in the parsed name.
    EXPECT_EQ(parse_query(message.bytes), (DnsQuery{.id = 0xBEEF,
                                                    .name = "mail.example.org",
                                                    .qtype = kTypeAaaa,
                                                    .qclass = kClassIn,
                                                    .question_end = 12 + 18 + 4}));
}

TEST(ParseQuery, RefusesCompressionAndShortMessages) {
    Message compressed;
    // The name starts at offset 12, right after the header, so this pointer leads back to its own
    // beginning; a parser that followed it would loop.
    compressed.header(1, 0x0100, 1, 0).labels("www").pointer(12).u16(1).u16(1);

    Message no_question;
    // The question bytes are present, but the header counts zero questions, and the count decides.
    no_question.header(1, 0x0100, 0, 0).question("example.com");

    const Message whole = query_with_edns();
    // The question ends at byte 34; 33 bytes leave the class one byte short.
    const std::vector<std::uint8_t> cut_in_class(whole.bytes.begin(), whole.bytes.begin() + 12 + 18 + 3);
    const std::vector<std::uint8_t> short_header(whole.bytes.begin(), whole.bytes.begin() + 11);

    EXPECT_EQ(parse_query(compressed.bytes), std::nullopt);
    EXPECT_EQ(parse_query(no_question.bytes), std::nullopt);
    EXPECT_EQ(parse_query(cut_in_class), std::nullopt);
    EXPECT_EQ(parse_query(short_header), std::nullopt);
}

TEST(SinkholeNxdomain, AnswersWithTheQuestionAndNothingElse) {
    Message message = query_with_edns();
    message.bytes[2] = 0x7F;  // opcode 15, AA, TC and RD all set
    // Sets AD and CD with a zero response code. The 0x83 expected below is RA plus code 3,
    // NXDOMAIN, with both bits cleared.
    message.bytes[3] = 0x30;
    const auto query = parse_query(message.bytes);
    ASSERT_TRUE(query.has_value());

    const std::vector<std::uint8_t> reply = sinkhole_nxdomain(message.bytes, *query);

    ASSERT_EQ(reply.size(), query->question_end);
    EXPECT_EQ(reply[0], 0xBE);
    EXPECT_EQ(reply[1], 0xEF);
    EXPECT_EQ(reply[2], 0xF9) << "QR set, opcode and RD kept, AA and TC cleared";
    EXPECT_EQ(reply[3], 0x83);
    // One question and no other records: the additional count drops from 1 to 0 because the EDNS
    // record is not copied.
    EXPECT_THAT(std::vector<std::uint8_t>(reply.begin() + 4, reply.begin() + 12),
                testing::ElementsAre(0, 1, 0, 0, 0, 0, 0, 0));
    // The original bytes keep their capitals, so a name rebuilt from the lower-cased query would
    // fail here.
    EXPECT_TRUE(std::equal(reply.begin() + 12, reply.end(), message.bytes.begin() + 12));
    EXPECT_EQ(parse_query(reply), query) << "the reply asks the same question";
}

TEST(SinkholeNxdomain, RefusesAQueryThatDoesNotDescribeTheMessage) {
    const Message message = query_with_edns();
    const DnsQuery query = *parse_query(message.bytes);

    DnsQuery past_the_end = query;
    past_the_end.question_end = message.bytes.size() + 100;
    DnsQuery inside_the_header = query;
    inside_the_header.question_end = 3;
    DnsQuery other_name = query;
    other_name.name = "other.example";

    for (const DnsQuery& forged : {past_the_end, inside_the_header, other_name}) {
        EXPECT_THAT(sinkhole_nxdomain(message.bytes, forged), testing::IsEmpty());
    }
    const std::vector<std::uint8_t> cut(message.bytes.begin(), message.bytes.begin() + 20);
    EXPECT_THAT(sinkhole_nxdomain(cut, query), testing::IsEmpty());
}

TEST(ParseQuery, RandomBytesNeverReadOutside) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> value(0, 255);
    std::uniform_int_distribution<std::size_t> length(0, 64);
    for (int round = 0; round < 50000; ++round) {
        std::vector<std::uint8_t> message(length(random));
        // Even rounds draw bytes from 0 to 7, which makes short labels and zero terminators
        // common, so more messages get past the name.
        for (auto& b : message) b = static_cast<std::uint8_t>(round % 2 != 0 ? value(random) : value(random) % 8);
        // Byte 5 is the low half of the question count; with a zero byte 4 the message announces
        // one question.
        if (message.size() > 5) message[5] = 1;
        if (const auto query = parse_query(message)) {
            EXPECT_LE(query->question_end, message.size());
            EXPECT_EQ(sinkhole_nxdomain(message, *query).size(), query->question_end);
        }
    }
}

}  // namespace
}  // namespace nerit::dns
