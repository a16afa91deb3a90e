/*
 * Runs the peek over hellos cut into chunks and records of many sizes, and checks both the name
 * and the moment it appears. Further cases cover input that settles without a name, the handover
 * of the held bytes, and the order of parsing and cap.
 */
#include "proxy/client_hello_peek.hpp"

#include <gtest/gtest.h>

#include "proxy/proxy_test_world.hpp"

namespace brackenfold::proxy::testing {
namespace {

// Feeds `bytes` in chunks of `size`; the chunk number that yielded the name.
std::pair<std::optional<std::string>, std::size_t> peekInChunks(const Bytes& bytes, std::size_t size) {
    ClientHelloPeek peek;
    std::size_t chunk = 0;
    for (std::size_t offset = 0; offset < bytes.size(); offset += size, ++chunk) {
        // The last piece is shorter when the size does not divide the input evenly.
        const std::span<const std::uint8_t> piece(bytes.data() + offset, std::min(size, bytes.size() - offset));
        if (auto name = peek.take(piece)) return {std::move(name), chunk};
    }
    return {std::nullopt, chunk};
}

TEST(ClientHelloPeek, TheNameComesWithTheChunkThatCompletesTheHello) {
    const auto hello = clientHello("a.example");
    for (const std::size_t size : {std::size_t{1}, std::size_t{100}, hello.size()}) {
        const auto [name, chunk] = peekInChunks(hello, size);
        EXPECT_EQ(name, "a.example") << size;
        // The index of the last chunk, counted from zero: the division rounds up, so 250 bytes in
        // chunks of 100 make 3 chunks and the name is due with chunk 2. Any earlier index would
        // mean a name taken from a partial hello.
        EXPECT_EQ(chunk, (hello.size() + size - 1) / size - 1) << size;
    }
}

TEST(ClientHelloPeek, SettlesOnceAndNeverLooksAgain) {
    ClientHelloPeek notTls;
    const std::string request = "GET / HTTP/1.1\r\n";
    EXPECT_EQ(notTls.take(Bytes(request.begin(), request.end())), std::nullopt);
    EXPECT_TRUE(notTls.decided());
    EXPECT_EQ(notTls.take(clientHello("a.example")), std::nullopt) << "a later hello is not inspected";

    ClientHelloPeek found;
    EXPECT_EQ(found.take(clientHello("a.example")), "a.example");
    EXPECT_EQ(found.take(clientHello("b.example")), std::nullopt);
}

// Everything the browser sent until the question was settled goes on in one
// piece, once; TLS whose ClientHello cannot be read is marked for refusal.
TEST(ClientHelloPeek, HoldsEverythingUntilSettledAndMarksTLSItCannotRead) {
    using nerit::packet::testing::tls_record_of;
    const auto hello = clientHello("a.example");
    ClientHelloPeek named;
    // Ten bytes hold the 5-byte record header and little more, far too few for a name.
    EXPECT_EQ(named.take(std::span(hello).first(10)), std::nullopt);
    EXPECT_TRUE(named.holding());
    EXPECT_EQ(named.take(std::span(hello).subspan(10)), "a.example");
    EXPECT_FALSE(named.unreadable());
    // Both pieces must come back joined, the one that settled the question included.
    EXPECT_EQ(named.release(), hello);
    EXPECT_TRUE(named.release().empty()) << "handed over once";

    ClientHelloPeek alertFirst;
    // Record type 21 is a TLS alert, so the input is TLS but does not begin with a handshake, and
    // the valid hello behind it must not rescue it.
    auto alerted = tls_record_of(21, Bytes{1, 0});
    alerted.insert(alerted.end(), hello.begin(), hello.end());
    EXPECT_EQ(alertFirst.take(alerted), std::nullopt);
    EXPECT_TRUE(alertFirst.decided() && alertFirst.unreadable());

    // A hello announced at 64 KiB in records of one byte each: the cap comes
    // long before the message is whole.
    ClientHelloPeek capped;
    // Handshake type 1 followed by the three-byte length 0x00ffff, which is 65535 bytes still to
    // come.
    Bytes records = nerit::packet::testing::tls_record(Bytes{1, 0, 0xff, 0xff});
    // Each further record spends 6 bytes to carry 1 byte of the message, so twice the cap in raw
    // bytes is still far from completing it. The surplus also makes sure the loop below ends by a
    // decision, not by running out of input.
    while (records.size() < 2 * ClientHelloPeek::giveUpBytes) {
        const auto record = nerit::packet::testing::tls_record(Bytes{0});
        records.insert(records.end(), record.begin(), record.end());
    }
    for (std::size_t at = 0; !capped.decided() && at < records.size(); at += 4096) {
        capped.take(std::span(records).subspan(at, std::min<std::size_t>(4096, records.size() - at)));
    }
    EXPECT_TRUE(capped.unreadable()) << "the cap reached without a name";
}

TEST(ClientHelloPeek, AHelloWithEarlyDataInOneLargeChunkIsStillRead) {
    auto chunk = clientHello("a.example");
    // The filler alone is as long as the cap, so a check of the size before parsing would give
    // this chunk up.
    chunk.resize(chunk.size() + ClientHelloPeek::giveUpBytes, 0x17);
    ASSERT_GT(chunk.size(), ClientHelloPeek::giveUpBytes);
    ClientHelloPeek peek;
    EXPECT_EQ(peek.take(chunk), "a.example");
}

TEST(ClientHelloPeek, ARecordOfNearlyTheLargestSizeIsReadWhenComplete) {
    using namespace nerit::packet::testing;
    // With the 5-byte header the record is 16385 bytes, one more than four chunks of 4096, so the
    // last byte of the hello arrives alone in a fifth chunk.
    const auto hello = tls_record(client_hello_for("a.example", 16380));
    ASSERT_EQ(hello.size(), 16385u);
    EXPECT_EQ(peekInChunks(hello, 4096).first, "a.example");
}

TEST(ClientHelloPeek, AHelloOver16KBSpreadOverSeveralRecordsIsReadWhenComplete) {
    using namespace nerit::packet::testing;
    for (const std::size_t size : {std::size_t{17'016}, std::size_t{60'516}}) {
        const auto message = client_hello_for("big.example", size);
        Bytes records;
        // Splits the message at 16384 bytes, the most plaintext a TLS record carries: 17016 bytes
        // become two records and 60516 become four.
        for (std::size_t at = 0; at < message.size(); at += 16384) {
            const auto record =
                tls_record(std::span(message).subspan(at, std::min<std::size_t>(16384, message.size() - at)));
            records.insert(records.end(), record.begin(), record.end());
        }
        const auto [name, chunk] = peekInChunks(records, 4096);
        EXPECT_EQ(name, "big.example") << size;
        // For 17016 bytes the two headers bring the total to 17026, which is 5 chunks, so the name
        // is due at index 4.
        EXPECT_EQ(chunk, (records.size() + 4095) / 4096 - 1) << size << ": named only once complete";
    }
}

}  // namespace
}  // namespace brackenfold::proxy::testing
