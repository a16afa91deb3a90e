/*
 * Checks the ClientHello readers from the outside in: the record header and single-record reader,
 * then the reader that spans records, then the handshake parser and the server-name list. Inputs
 * are a recorded hello, hand-written bytes and messages from the builder helpers, often with one
 * length or type byte changed so that a single check decides the result. Much of it pins the line
 * between needing more bytes and a final answer, which a wrong boundary would shift by one byte.
 */
#include "core/packet/client_hello.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/packet/client_hello_facade.hpp"
#include "core/packet/testing/client_hello_builder.hpp"
#include "core/packet/testing/sni_outcome_printing.hpp"

namespace nerit::packet {
namespace {

using namespace testing;

// A file that cannot be opened yields an empty vector, not an error, so the caller has to check
// the size.
ByteVector read_fixture(const std::string& name) {
    std::ifstream file(std::string(PACKET_TESTDATA_DIR) + "/" + name, std::ios::binary);
    return ByteVector(std::istreambuf_iterator<char>(file), {});
}

struct RecordCase {
    const char* what;
    ByteVector bytes;
    SniOutcome expected;
};

// Runs the header cases through both the packet function and its noexcept wrapper, which must
// agree.
class RecordHeader : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordHeader, DecidesBeforeTheBody) {
    EXPECT_EQ(extract_sni(GetParam().bytes), GetParam().expected) << GetParam().what;
    EXPECT_EQ(sni_from_client_hello(GetParam().bytes), GetParam().expected) << GetParam().what;
}

// The inputs stop as early as a decision is possible. Lengths are big-endian: 0x40, 0x01 is 16385,
// one over the limit and refused from the header, while 0x40, 0x00 is 16384 and still waits for
// its body.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordHeader,
    ::testing::Values(RecordCase{"nothing", {}, absent()}, RecordCase{"one byte 22", {22}, need_more()},
                      RecordCase{"major version 2", {22, 2}, absent()},
                      RecordCase{"three header bytes", {22, 3, 1}, need_more()},
                      RecordCase{"four header bytes", {22, 3, 1, 0}, need_more()},
                      RecordCase{"application data", {23, 3, 3, 0, 5, 1, 2, 3, 4, 5}, absent()},
                      RecordCase{"minor version not looked at", {22, 3, 0xEE, 0, 4}, need_more()},
                      RecordCase{"record of 0 bytes", {22, 3, 1, 0, 0, 1, 0, 0}, absent()},
                      RecordCase{"record of 16385 bytes", {22, 3, 1, 0x40, 0x01, 1, 0, 0}, absent()},
                      RecordCase{"record of 16384 bytes, 3 given", {22, 3, 1, 0x40, 0x00, 1, 0, 0}, need_more()}));

TEST(ExtractSni, ReadsTheNameOfARealClientHello) {
    // Sent by `openssl s_client -servername Www.Example.Org` on loopback.
    const ByteVector hello = read_fixture("openssl_client_hello.bin");
    // Stops the test if the fixture is missing; with an empty vector the prefix loop below would
    // run no pass and prove nothing.
    ASSERT_EQ(hello.size(), 321u);
    EXPECT_EQ(extract_sni(hello), found("www.example.org"));
    // Every shorter prefix is the start of that record.
    for (std::size_t n = 1; n < hello.size(); ++n) {
        // ASSERT rather than EXPECT, so a broken boundary reports the first bad length and not
        // hundreds of them.
        ASSERT_EQ(extract_sni(Bytes(hello).first(n)), need_more()) << n << " bytes";
    }
}

TEST(ExtractSni, LowersCaseAndKeepsATrailingDot) {
    EXPECT_EQ(extract_sni(tls_record(client_hello_for("MiXeD.Example.COM"))), found("mixed.example.com"));
    EXPECT_EQ(extract_sni(tls_record(client_hello_for("example.com."))), found("example.com."));
}

TEST(ExtractSni, RecordLengthBoundaries) {
    // The largest record there is, holding one ClientHello that fills it.
    const ByteVector largest = tls_record(client_hello_for("big.example", max_tls_record));
    // Confirms that the builder's size argument counts the whole handshake message, header
    // included, so that 5 bytes of record header are all that is added.
    ASSERT_EQ(largest.size(), 5 + max_tls_record);
    EXPECT_EQ(extract_sni(largest), found("big.example"));
    EXPECT_EQ(extract_sni(Bytes(largest).first(largest.size() - 1)), need_more());

    // One byte more is refused from the header alone.
    const ByteVector hello = client_hello_for("big.example", max_tls_record + 1);
    // The length field can still hold 16385, so the refusal comes from the limit and not from a
    // wrapped number.
    EXPECT_EQ(extract_sni(tls_record(hello)), absent());
}

TEST(ExtractSni, ReadsOnlyTheFirstRecord) {
    const ByteVector hello = client_hello_for("split.example");
    const std::size_t half = hello.size() / 2;
    ByteVector two_records = tls_record(Bytes(hello).first(half));
    put(two_records, tls_record(Bytes(hello).subspan(half)));
    // The first record is complete but holds half a message, so the handshake length overruns it.
    // The answer is Absent even though the second record has the rest.
    EXPECT_EQ(extract_sni(two_records), absent());

    ByteVector followed = tls_record(hello);
    // A header claiming 65535 bytes that are not there: reading on past the first record would
    // change the result.
    put(followed, {23, 3, 3, 0xFF, 0xFF});
    EXPECT_EQ(extract_sni(followed), found("split.example"));
}

// Cuts one message into records of a given size, then checks the whole and several prefixes of it.
TEST(ExtractSniAcrossRecords, ReadsAClientHelloSpreadOverSeveralRecordsUpToTheCap) {
    struct Case {
        std::string why;
        std::size_t message_size;
        std::size_t record_size;
        SniOutcome expected;
    };
    // The sizes count the 4-byte handshake header, so the largest allowed message is 65540 bytes:
    // four full records and a fifth with 4 bytes. One byte more is past the cap.
    const Case cases[] = {
        {"one record, as extract_sni reads it", 0, max_tls_record, found("spread.example")},
        {"halves in two records", 600, 300, found("spread.example")},
        {"over 16 KB in two records", max_tls_record + 700, max_tls_record, found("spread.example")},
        {"60 KB in four records", 60'516, max_tls_record, found("spread.example")},
        {"the largest allowed", 4 + max_spread_client_hello, max_tls_record, found("spread.example")},
        {"one byte past the cap", 5 + max_spread_client_hello, max_tls_record, absent()},
    };
    for (const auto& each : cases) {
        const ByteVector hello = client_hello_for("spread.example", each.message_size);
        ByteVector records;
        for (std::size_t at = 0; at < hello.size(); at += each.record_size) {
            // The last record takes what is left: a 60,516-byte message gives three records of
            // 16,384 and one of 11,364.
            put(records, tls_record(Bytes(hello).subspan(at, std::min(each.record_size, hello.size() - at))));
        }
        EXPECT_EQ(extract_sni_across_records(records), each.expected) << each.why;
        // The oversized message is refused as soon as its header is read, so its prefixes would
        // not ask for more.
        if (each.expected == absent()) continue;
        // Every prefix is still the start of it.
        for (const std::size_t cut : {std::size_t{1}, std::size_t{5}, records.size() / 2, records.size() - 1}) {
            EXPECT_EQ(extract_sni_across_records(Bytes(records).first(cut)), need_more()) << each.why << " cut at " << cut;
        }
    }
}

TEST(ExtractSniAcrossRecords, AnythingButHandshakeRecordsBeforeTheEndIsAbsent) {
    const ByteVector hello = client_hello_for("spread.example", 600);
    ByteVector interrupted = tls_record(Bytes(hello).first(300));
    // The message still lacks 300 bytes when the foreign record appears, so the answer must turn
    // from waiting to Absent.
    put(interrupted, {23, 3, 3, 0, 1, 0});
    EXPECT_EQ(extract_sni_across_records(interrupted), absent());
    EXPECT_EQ(extract_sni_across_records(tls_record(Bytes(hello).first(300), 0)), absent());
    ByteVector not_a_hello = hello;
    not_a_hello[0] = 2;
    // The record is sound and complete; the handshake type alone, 2 instead of 1, rules it out.
    EXPECT_EQ(extract_sni_across_records(tls_record(not_a_hello)), absent());
}

// What the proxy tells apart when no name comes: another protocol and a
// hello that names no server go on, TLS it cannot read is refused.
TEST(ReadSpreadClientHello, SaysWhyNoNameCame) {
    using Status = SpreadHello::Status;
    const ByteVector hello = client_hello_for("spread.example", 600);
    const auto records = [](std::initializer_list<ByteVector> each) {
        ByteVector all;
        for (const auto& record : each) put(all, record);
        return all;
    };
    ByteVector not_a_hello = hello;
    not_a_hello[0] = 2;
    ByteVector truncated_body = client_hello_for("spread.example", 600);
    // The 596-byte body has 84 in its low length byte, which becomes 74, so no borrow is needed.
    // The reader takes 590 of the 600 bytes and finds an inner length running past the shortened
    // body.
    truncated_body[3] = static_cast<std::uint8_t>(truncated_body[3] - 10);  // the body claims less than it holds
    const std::string request = "GET / HTTP/1.1\r\n";
    // Neighbouring cases differ in one respect. An alert first is type 21, within the TLS range,
    // so it is unreadable, whereas text or a wrong major version in the first record is not TLS.
    // The hello past the cap is given only 300 bytes and must still be unreadable, not incomplete,
    // because its header already claims too much.
    const struct {
        const char* why;
        ByteVector bytes;
        Status status;
    } cases[] = {
        {"a whole hello", tls_record(hello), Status::named},
        {"half of it", tls_record(Bytes(hello).first(300)), Status::incomplete},
        {"a whole hello without extensions", tls_record(client_hello({})), Status::nameless},
        {"plain text", ByteVector(request.begin(), request.end()), Status::not_tls},
        {"a handshake byte, then no TLS version", {22, 2, 1, 0, 5}, Status::not_tls},
        {"a warning alert before the hello", records({tls_record_of(21, ByteVector{1, 0}), tls_record(hello)}),
         Status::unreadable},
        {"application data first", records({tls_record_of(23, ByteVector{1}), tls_record(hello)}), Status::unreadable},
        {"application data in between",
         records({tls_record(Bytes(hello).first(300)), tls_record_of(23, ByteVector{1}),
                  tls_record(Bytes(hello).subspan(300))}),
         Status::unreadable},
        {"an empty record", tls_record(Bytes(hello).first(300), 0), Status::unreadable},
        {"another handshake message", tls_record(not_a_hello), Status::unreadable},
        {"a malformed hello", tls_record(truncated_body), Status::unreadable},
        {"a hello past the cap",
         tls_record(Bytes(client_hello_for("big.example", 5 + max_spread_client_hello)).first(300)),
         Status::unreadable},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(read_spread_client_hello(each.bytes).status, each.status) << each.why;
    }
    // The table compares statuses only, so the name is checked here on its own.
    EXPECT_EQ(read_spread_client_hello(tls_record(hello)).name, "spread.example");
}

// These hellos are whole, so waiting for more bytes could not produce a name: no extensions block,
// an empty one, or one with other extensions only.
TEST(ExtractSni, CompleteButUnnamedIsAbsentNotNeedMore) {
    EXPECT_EQ(extract_sni(tls_record(client_hello({}))), absent());
    EXPECT_EQ(extract_sni(tls_record(client_hello_with_block({}))), absent());
    EXPECT_EQ(extract_sni(tls_record(client_hello({extension(43, ByteVector{2, 3, 4})}))), absent());
    // Encrypted ClientHello hides the name in an extension of its own.
    EXPECT_EQ(extract_sni(tls_record(client_hello({extension(0xFE0D, ByteVector(40, 7))}))), absent());
}

TEST(ExtractSni, HandshakeLongerThanItsRecordIsAbsent) {
    ByteVector hello = client_hello_for("a.example");
    // The body now claims one byte more than the record holds. The single-record reader treats
    // that as final, since it would not look in a further record.
    hello[3] = static_cast<std::uint8_t>(hello[3] + 1);
    EXPECT_EQ(extract_sni(tls_record(hello)), absent());
}

TEST(ParseClientHello, IgnoresStrayBytesAfterTheExtensionsBlock) {
    const ByteVector name = server_name_extension("stray.example");
    ByteVector block;
    // The block's length covers the name extension alone, which leaves the three 9s inside the
    // body but outside the block.
    put16(block, name.size());
    put(block, name);
    put(block, {9, 9, 9});
    EXPECT_EQ(extract_sni(tls_record(client_hello_with_block(block))), found("stray.example"));
}

TEST(ParseClientHello, MovesTheCursorPastTheMessage) {
    ByteVector bytes = client_hello_for("a.example");
    const std::size_t message = bytes.size();
    put(bytes, {1, 2, 3});
    Cursor cursor(bytes);
    EXPECT_EQ(parse_client_hello_sni(cursor), HelloResult{HelloResult::Name{"a.example"}});
    // The position ends at the message's own length, so the three added bytes stay unread for
    // whoever uses the cursor next.
    EXPECT_EQ(cursor.position(), message);
}

TEST(ParseClientHello, TruncationAnywhereIsMalformed) {
    const ByteVector hello = client_hello_for("a.example");
    // Starts at 0, so an empty input and a cut inside the 4-byte header are covered as well as
    // cuts within the body.
    for (std::size_t n = 0; n < hello.size(); ++n) {
        Cursor cursor(Bytes(hello).first(n));
        ASSERT_EQ(parse_client_hello_sni(cursor), HelloResult{HelloResult::Malformed{}}) << n;
    }
}

TEST(ParseClientHello, ChecksEachLengthAgainstTheBody) {
    // Takes the bytes by value so that the cursor's view stays valid until the parser returns; the
    // result owns its name.
    const auto result = [](ByteVector hello) {
        Cursor cursor(hello);
        return parse_client_hello_sni(cursor);
    };
    const HelloResult malformed{HelloResult::Malformed{}};
    const HelloResult no_name{HelloResult::NoName{}};

    ByteVector server_hello = client_hello_for("a.example");
    server_hello[0] = 2;
    EXPECT_EQ(result(server_hello), malformed);

    // A body of 34 bytes has no session-id length.
    ByteVector short_body{1, 0, 0, 34};
    short_body.insert(short_body.end(), 34, 0);
    EXPECT_EQ(result(short_body), malformed);

    // Version, random, empty session id, no cipher suites, no compression
    // methods: the body ends right after the compression length byte.
    ByteVector bare{1, 0, 0, 38, 3, 3};
    bare.insert(bare.end(), 32, 0);
    // The four zeros are the session id length, the two-byte cipher suites length and the
    // compression length. Together with 34 fixed bytes they make 38, so the extensions would start
    // exactly at the body's end.
    put(bare, {0, 0, 0, 0});
    EXPECT_EQ(result(bare), no_name);
    // Without that byte there is nothing to say how many methods follow.
    bare.pop_back();
    // The claimed length must shrink along with the bytes, or the parser would fail on the missing
    // byte before reaching the compression check.
    bare[3] = 37;
    EXPECT_EQ(result(bare), malformed);

    // One byte where the extensions length should be.
    ByteVector one_byte_block = client_hello_with_block({0});
    EXPECT_EQ(result(one_byte_block), malformed);

    // An extension whose data runs past the block.
    ByteVector overrun_block;
    put16(overrun_block, 4);
    // The block holds just an extension header that announces 9 bytes of data, with none left to
    // take.
    put(overrun_block, {0, 43, 0, 9});
    EXPECT_EQ(result(client_hello_with_block(overrun_block)), malformed);
    // The same failure seen through the record reader, which reports a malformed hello as Absent.
    EXPECT_EQ(extract_sni(tls_record(client_hello_with_block(overrun_block))), absent());
}

TEST(ParseClientHello, TheFirstServerNameExtensionDecides) {
    // The asterisk makes the only entry unusable, so this extension is well formed but gives no
    // name.
    const ByteVector unusable = extension(0, server_name_list({{0, "bad*name"}}));
    EXPECT_EQ(extract_sni(tls_record(client_hello({unusable, server_name_extension("good.example")}))), absent());
    // An unrelated extension ahead of the server name is stepped over by its length and does not
    // decide anything.
    EXPECT_EQ(extract_sni(tls_record(client_hello({extension(5, ByteVector{1, 0, 0, 0, 0}),
                                                   server_name_extension("after.example")}))),
              found("after.example"));
}

struct NameListCase {
    const char* what;
    ByteVector data;
    std::optional<std::string> expected;
};

class ServerNameList : public ::testing::TestWithParam<NameListCase> {};

// Calls the list parser directly, without record or handshake around it, so an expected nullopt
// can come only from the list's own checks.
TEST_P(ServerNameList, TakesTheFirstAcceptableHostName) {
    EXPECT_EQ(parse_server_name_list(GetParam().data), GetParam().expected) << GetParam().what;
}

// Leaves the list's length field as it was, so the added bytes lie outside the list.
ByteVector with_trailing(ByteVector data, std::initializer_list<std::uint8_t> extra) {
    put(data, extra);
    return data;
}

// The hand-written rows start with the two-byte list length. In 0, 4, 0, 0, 2, 'a' the list has 4
// bytes and the entry claims a 2-byte name where one byte remains, so the whole list is given up.
// An entry that is merely unacceptable, by type, length or character, lets the next one be tried.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerNameList,
    ::testing::Values(
        NameListCase{"one host name", server_name_list({{0, "a.example"}}), "a.example"},
        NameListCase{"other name type first", server_name_list({{1, "x.example"}, {0, "b.example"}}), "b.example"},
        NameListCase{"space in the first", server_name_list({{0, "a b.example"}, {0, "c.example"}}), "c.example"},
        NameListCase{"empty name first", server_name_list({{0, ""}, {0, "d.example"}}), "d.example"},
        NameListCase{"253 bytes", server_name_list({{0, std::string(253, 'a')}}), std::string(253, 'a')},
        NameListCase{"254 bytes", server_name_list({{0, std::string(254, 'a')}}), std::nullopt},
        NameListCase{"asterisk", server_name_list({{0, "*.example"}}), std::nullopt},
        NameListCase{"byte above 127", server_name_list({{0, "caf\xC3\xA9.example"}}), std::nullopt},
        NameListCase{"underscores, hyphens, odd dots", server_name_list({{0, "_A-.b..c."}}), "_a-.b..c."},
        NameListCase{"trailing data after the list", with_trailing(server_name_list({{0, "e.example"}}), {1, 2}),
                     "e.example"},
        NameListCase{"no acceptable entry", server_name_list({{1, "x"}, {2, "y"}}), std::nullopt},
        NameListCase{"one byte", {0}, std::nullopt},
        NameListCase{"list shorter than an entry", {0, 2, 0, 0}, std::nullopt},
        NameListCase{"list longer than the data", {0, 9, 0, 0, 1, 'a'}, std::nullopt},
        NameListCase{"name runs past the list", {0, 4, 0, 0, 2, 'a'}, std::nullopt},
        // After a skipped entry only 2 bytes remain: too few for another.
        NameListCase{"two stray bytes after a skipped entry", {0, 6, 1, 0, 1, 'a', 0, 0}, std::nullopt}));

}  // namespace
}  // namespace nerit::packet
