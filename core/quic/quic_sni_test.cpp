/*
 * Seals ClientHellos into client Initial packets, damages some of them, and checks what reading
 * them back gives. The outcomes tell apart where reading stopped: absent when no packet opened or
 * the stream is not a ClientHello with a name, need_more when a packet opened but no whole hello
 * was collected. A packet that must be rejected is therefore tested alone for absent, and beside a
 * good one to show that it does no harm.
 */
#include "core/quic/quic_sni.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/packet/testing/client_hello_builder.hpp"
#include "core/packet/testing/sni_outcome_printing.hpp"
#include "core/quic/crypto_stream.hpp"
#include "core/quic/initial_packet.hpp"
#include "core/quic/quic_facade.hpp"
#include "core/quic/testing/initial_sealer.hpp"

namespace nerit::quic {
namespace {

using namespace packet::testing;
using namespace quic::testing;

ByteVector read_fixture(const std::string& name) {
    std::ifstream file(std::string(QUIC_TESTDATA_DIR) + "/" + name, std::ios::binary);
    return ByteVector(std::istreambuf_iterator<char>(file), {});
}

// Runs the same datagrams through the facade and the core, so each case that uses this helper also
// checks that the two agree.
SniOutcome outcome_of(const std::vector<ByteVector>& datagrams) {
    const SniOutcome outcome = sni_from_quic_initials(datagrams);
    const std::vector<packet::Bytes> views(datagrams.begin(), datagrams.end());
    EXPECT_EQ(extract_sni_from_quic_initials(views), outcome) << "core and facade disagree";
    return outcome;
}

ByteVector initial(const ByteVector& frames, SealOptions options = {}) { return seal_client_initial(options, frames); }

ByteVector frames(std::initializer_list<ByteVector> parts) {
    ByteVector out;
    for (const auto& part : parts) put(out, part);
    return out;
}

TEST(QuicSni, ReadsTheRfcClientInitial) {
    // RFC 9001 appendix A.2: one datagram, ClientHello for example.com.
    const ByteVector rfc_initial = read_fixture("rfc9001_client_initial.bin");
    // A fixture that cannot be opened reads as empty, so the size is checked before the contents.
    ASSERT_EQ(rfc_initial.size(), 1200u);
    EXPECT_EQ(outcome_of({rfc_initial}), found("example.com"));
    EXPECT_EQ(sni_from_quic_initial(rfc_initial), found("example.com"));
    EXPECT_EQ(extract_sni_from_quic_initial(rfc_initial), found("example.com"));
}

TEST(QuicSni, EveryTruncationOfTheRfcInitialIsSkipped) {
    const ByteVector rfc_initial = read_fixture("rfc9001_client_initial.bin");
    // Stops one byte short of the whole packet, which would open and give the name.
    for (std::size_t n = 0; n < rfc_initial.size(); ++n) {
        ASSERT_EQ(extract_sni_from_quic_initial(packet::Bytes(rfc_initial).first(n)), absent()) << n;
    }
}

TEST(QuicSni, OtherVersionsAndShortHeadersAreSkipped) {
    // RFC 9369 appendix A.2: the same ClientHello in a version 2 Initial.
    EXPECT_EQ(outcome_of({read_fixture("rfc9369_client_initial_v2.bin")}), absent());
    const ByteVector hello = client_hello_for("v.example");
    // The sealer keeps using version 1 keys, so the version field is the only thing wrong with
    // this packet.
    EXPECT_EQ(outcome_of({initial(crypto_frame(0, hello), {.version = 0x6b3343cf})}), absent());
    ByteVector short_header = initial(crypto_frame(0, hello));
    // Clears the long-header bit: the top four bits become 0x40 where 0xC0 is required.
    short_header[0] = 0x40;
    EXPECT_EQ(outcome_of({short_header}), absent());
    // First no datagrams at all, then one datagram of zero bytes.
    EXPECT_EQ(outcome_of({}), absent());
    EXPECT_EQ(outcome_of({{}}), absent());
}

// Members are initialised in the order they are declared, so hello and half must stay above the
// two packets built from them.
class SplitHello : public ::testing::Test {
protected:
    // Larger than one Initial, as with post-quantum key shares.
    const ByteVector hello = client_hello_for("split.example", 1800);
    const std::size_t half = 900;
    const ByteVector first = initial(crypto_frame(0, packet::Bytes(hello).first(half)), {.packet_number = 0});
    // The leading 0x01 is a PING frame, so the walk has to step over it to reach the second half.
    const ByteVector second = initial(frames({{0x01}, crypto_frame(half, packet::Bytes(hello).subspan(half))}),
                                      {.packet_number = 1});
};

TEST_F(SplitHello, NeedsBothDatagramsInEitherOrder) {
    EXPECT_EQ(outcome_of({first}), need_more());
    EXPECT_EQ(outcome_of({second}), need_more());
    EXPECT_EQ(outcome_of({first, second}), found("split.example"));
    EXPECT_EQ(outcome_of({second, first}), found("split.example"));
}

TEST_F(SplitHello, ABadDatagramIsSkippedNotFatal) {
    // The packet ends with its 16-byte tag, so changing the last byte breaks authentication only.
    // Beside the first half the result is the same as for that half alone; by itself nothing
    // opens.
    ByteVector flipped_tag = second;
    flipped_tag.back() ^= 0x01;
    EXPECT_EQ(outcome_of({first, flipped_tag}), need_more());
    EXPECT_EQ(outcome_of({flipped_tag}), absent());

    ByteVector flipped_ciphertext = second;
    // With the default options the packet number sits at bytes 20 to 23 and the header-protection
    // sample at 24 to 39. Byte 100 is past both, so the header still unmasks correctly and it is
    // the authentication that fails.
    flipped_ciphertext[100] ^= 0x80;
    EXPECT_EQ(outcome_of({flipped_ciphertext, first, second}), found("split.example"));
}

TEST_F(SplitHello, OverlappingAndRepeatedRangesAddOnlyNewBytes) {
    // Starts at offset 800, so its first 100 bytes repeat what the first packet already delivered
    // up to 900.
    const ByteVector overlap = initial(crypto_frame(half - 100, packet::Bytes(hello).subspan(half - 100)));
    EXPECT_EQ(outcome_of({first, first, overlap}), found("split.example"));
    // A stream starting above offset 0 has a gap at its start.
    EXPECT_EQ(outcome_of({overlap, second}), need_more());
}

TEST_F(SplitHello, ACoalescedPacketIsNotRead) {
    // A datagram size of 0 turns padding off. The length field covers 4 + 1 + 16 = 21 bytes, and
    // the second packet begins right behind them; were it read, the hello would be complete.
    ByteVector coalesced = initial(ByteVector{0x00}, {.datagram_size = 0});
    put(coalesced, second);
    EXPECT_EQ(outcome_of({first, coalesced}), need_more());
}

TEST(QuicSni, OneBadDatagramBesideAGoodOne) {
    const ByteVector good = initial(crypto_frame(0, client_hello_for("tag.example")));
    ByteVector bad = good;
    // Five bytes from the end is still inside the 16-byte tag.
    bad[bad.size() - 5] ^= 0x10;
    EXPECT_EQ(outcome_of({bad, good}), found("tag.example"));
    EXPECT_EQ(outcome_of({bad}), absent());
}

TEST(QuicSni, FrameWalk) {
    const ByteVector hello = client_hello_for("walk.example");
    // Largest acknowledged 5, delay 0, one extra range, first range 0, then that range's gap 1 and
    // length 0.
    const ByteVector ack{0x02, 0x05, 0x00, 0x01, 0x00, 0x01, 0x00};
    // No extra ranges here, but type 0x03 adds three ECN counts, 7, 8 and 9, which must be skipped
    // too.
    const ByteVector ack_ecn{0x03, 0x05, 0x00, 0x00, 0x00, 0x07, 0x08, 0x09};
    // A STREAM frame, which an Initial packet may not carry.
    const ByteVector stream{0x08, 0x00, 0x61};

    EXPECT_EQ(outcome_of({initial(frames({{0x01}, ack, ack_ecn, crypto_frame(0, hello)}))}), found("walk.example"));
    // The STREAM frame ends the walk: a hello behind it is never reached, while one in front of
    // it, as in the next check, is kept.
    EXPECT_EQ(outcome_of({initial(frames({stream, crypto_frame(0, hello)}))}), need_more());
    EXPECT_EQ(outcome_of({initial(frames({crypto_frame(0, hello), stream}))}), found("walk.example"));
    // Decrypted, nothing collected.
    EXPECT_EQ(outcome_of({initial({})}), need_more());
    // An ACK whose range count promises more than is there ends the walk.
    EXPECT_EQ(outcome_of({initial(frames({{0x02, 0x05, 0x00, 0x3F}, crypto_frame(0, hello)}), {.datagram_size = 0})}),
              need_more());
    // A CRYPTO frame longer than the packet.
    ByteVector overlong = crypto_frame(0, hello);
    // Type and offset 0 take one byte each, so index 2 starts the length. 0x7F selects the
    // two-byte form with a value of at least 0x3F00, or 16128.
    overlong[2] = 0x7F;
    EXPECT_EQ(outcome_of({initial(overlong, {.datagram_size = 0})}), need_more());
}

TEST(QuicSni, TheStreamMustStartWithAClientHello) {
    ByteVector server_hello = client_hello_for("s.example");
    // The first byte is the handshake type: 1 is ClientHello, 2 is ServerHello.
    server_hello[0] = 2;
    EXPECT_EQ(outcome_of({initial(crypto_frame(0, server_hello))}), absent());
    EXPECT_EQ(outcome_of({initial(crypto_frame(0, client_hello({})))}), absent());
}

TEST(QuicSni, CryptoBytesAreCappedAcrossTheCall) {
    // A ClientHello of exactly the cap fits; one byte more never completes.
    const ByteVector at_cap = client_hello_for("cap.example", max_crypto_bytes);
    EXPECT_EQ(outcome_of({initial(crypto_frame(0, at_cap))}), found("cap.example"));
    const ByteVector over_cap = client_hello_for("cap.example", max_crypto_bytes + 1);
    // The packet opens, so the dropped frame shows as need_more and not as absent.
    EXPECT_EQ(outcome_of({initial(crypto_frame(0, over_cap))}), need_more());

    // Retransmitted copies count: the frame that crosses the cap and every
    // later one are dropped, in this datagram and the next.
    const ByteVector hello = client_hello_for("copies.example", 6000);
    const packet::Bytes head = packet::Bytes(hello).first(5000);
    const packet::Bytes tail = packet::Bytes(hello).subspan(5000);
    // The sealer pads up to a size but sets no upper limit, so one packet can hold all the copies.
    // Three heads and the tail count 3 * 5000 + 1000 = 16000 bytes, which is within the cap.
    const ByteVector three_heads =
        initial(frames({crypto_frame(0, head), crypto_frame(0, head), crypto_frame(0, head)}));
    EXPECT_EQ(outcome_of({three_heads, initial(crypto_frame(5000, tail))}), found("copies.example"));
    // The fourth head would bring the count to 20000 and is dropped. The tail would still fit on
    // top of 15000, but it is refused as well, because nothing is taken once a frame has crossed
    // the cap.
    const ByteVector four_heads = initial(
        frames({crypto_frame(0, head), crypto_frame(0, head), crypto_frame(0, head), crypto_frame(0, head)}));
    EXPECT_EQ(outcome_of({four_heads, initial(crypto_frame(5000, tail))}), need_more());

    // Complete before the cap: the name survives the dropped frames.
    const ByteVector small = client_hello_for("early.example");
    EXPECT_EQ(outcome_of({initial(frames({crypto_frame(0, small), crypto_frame(0, ByteVector(16384, 1))}))}),
              found("early.example"));
}

TEST(QuicSni, HeaderLimits) {
    // Length 19: a 3-byte packet number and nothing else; a trailing byte
    // makes room for the sample, which still may not be taken.
    const ByteVector length_19 = initial({}, {.number_length = 3, .datagram_size = 0, .trailing = ByteVector(1, 0)});
    // The trailing byte also keeps the sealer from adding padding, which would raise the length to
    // 20.
    EXPECT_EQ(outcome_of({length_19}), absent());
    // 4 bytes of number and 16 of tag make exactly the smallest length accepted. The packet opens
    // with no frames in it, hence need_more.
    const ByteVector length_20 = initial({}, {.number_length = 4, .datagram_size = 0});
    EXPECT_EQ(outcome_of({length_20}), need_more());

    const ByteVector hello = client_hello_for("cid.example");
    // 20 bytes is the longest connection id accepted, for the destination and the source alike; 21
    // is rejected.
    EXPECT_EQ(outcome_of({initial(crypto_frame(0, hello), {.destination = ByteVector(20, 7)})}), found("cid.example"));
    EXPECT_EQ(outcome_of({initial(crypto_frame(0, hello), {.destination = ByteVector(21, 7)})}), absent());
    EXPECT_EQ(outcome_of({initial(crypto_frame(0, hello), {.destination = {}})}), found("cid.example"));
    EXPECT_EQ(outcome_of({initial(crypto_frame(0, hello), {.source = ByteVector(21, 7)})}), absent());
    // 300 does not fit the one-byte form, which ends at 63, so the token length is read as the two
    // bytes 0x41 0x2C.
    EXPECT_EQ(outcome_of({initial(crypto_frame(0, hello), {.token = ByteVector(300, 9)})}), found("cid.example"));

    // Every packet-number length, and a packet number above 0.
    for (std::size_t length = 1; length <= 4; ++length) {
        // The nonce takes the number as 32 bits whatever its sent length, so 3 must give the same
        // nonce at each length.
        EXPECT_EQ(outcome_of({initial(crypto_frame(0, hello), {.packet_number = 3, .number_length = length})}),
                  found("cid.example"))
            << length;
    }
}

TEST(QuicSni, LengthBeyondTheDatagramIsSkipped) {
    ByteVector cut = initial(crypto_frame(0, client_hello_for("cut.example")));
    // The length field reaches the last byte of the datagram, so it now claims one byte more than
    // is left, and the packet is refused before keys are derived.
    cut.pop_back();
    EXPECT_EQ(outcome_of({cut}), absent());
    EXPECT_FALSE(open_client_initial(cut));
}

}  // namespace
}  // namespace nerit::quic
