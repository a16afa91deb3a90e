/*
 * Checks read_name on its own: the text it returns, the `next` offset, and the inputs it must
 * refuse. Most cases append a hand-built name after twelve filler bytes and read at offset 12.
 * Limits are tested on both sides, with one case that just fits and one that is a step too far.
 * The last test feeds random bytes and checks properties that hold for any successful read.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/dns/dns_message.hpp"
#include "core/dns/dns_test_message.hpp"

namespace nerit::dns {
namespace {

using testing_support::Message;

// Twelve filler bytes stand for the header, so offsets look like real ones.
Message after_header() {
    Message message;
    message.header(0, 0, 0, 0);
    return message;
}

TEST(ReadName, LowersLettersAndReportsTheNextOffset) {
    Message message = after_header();
    message.name("WWW.Example.COM").byte(0xAA);
    // The name fills offsets 12 to 28, so `next` must be 29, the offset of the extra 0xAA byte.
    EXPECT_EQ(read_name(message.bytes, 12), (NameRead{"www.example.com", message.here() - 1u}));
}

TEST(ReadName, TheRootNameIsTheEmptyText) {
    Message message = after_header();
    message.byte(0);
    EXPECT_EQ(read_name(message.bytes, 12), (NameRead{"", 13}));
}

TEST(ReadName, APointerContinuesThereAndTheNameEndsAfterTheFirstPointer) {
    Message message = after_header();
    message.name("example.com");
    const std::uint16_t start = message.here();
    message.labels("www").pointer(12);
    const std::uint16_t end = message.here();
    message.byte(0xEE);
    // The labels start at 25 and the pointer sits at 29, so the end is 31. The text finishes
    // inside the earlier name, but `next` must not follow it there.
    EXPECT_EQ(read_name(message.bytes, start), (NameRead{"www.example.com", end}));
}

TEST(ReadName, PointersGoOnlyBackwards) {
    Message self = after_header();
    // The length byte and "www" fill 12 to 15, which puts the pointer at 16.
    self.labels("www").pointer(16);  // its own offset
    EXPECT_EQ(read_name(self.bytes, 12), std::nullopt);

    Message forward = after_header();
    // A complete name does begin at 14, so the direction of the pointer is the sole reason to
    // refuse.
    forward.pointer(14).name("example.com");
    EXPECT_EQ(read_name(forward.bytes, 12), std::nullopt);
}

TEST(ReadName, FollowsAtMost128Pointers) {
    Message message = after_header();
    message.name("example.com");
    std::vector<std::uint16_t> pointer_at;
    std::uint16_t target = 12;
    // Builds a chain in which each pointer leads to the one before it and the first leads to the
    // name at 12. Index 127 therefore needs 128 hops, the most allowed, and index 128 needs one
    // more.
    for (int i = 0; i < 129; ++i) {
        pointer_at.push_back(message.here());
        message.pointer(target);
        target = pointer_at.back();
    }
    // Reading at the n-th pointer follows n pointers.
    EXPECT_EQ(read_name(message.bytes, pointer_at[127]), (NameRead{"example.com", pointer_at[127] + 2u}));
    EXPECT_EQ(read_name(message.bytes, pointer_at[128]), std::nullopt);
}

TEST(ReadName, AtMost255Characters) {
    const std::string label(63, 'a');
    Message fits = after_header();
    // Four labels of 63 plus three dots make exactly 255.
    fits.label(label).label(label).label(label).label(label).byte(0);
    const auto read = read_name(fits.bytes, 12);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->name.size(), 255u);

    Message too_long = after_header();
    // Splitting the last 63 letters into 62 and 1 adds a fourth dot, which brings the text to 256.
    too_long.label(label).label(label).label(label).label(std::string(62, 'a')).label("a").byte(0);
    EXPECT_EQ(read_name(too_long.bytes, 12), std::nullopt);
}

TEST(ReadName, LabelsHoldPrintableAsciiOtherThanADot) {
    for (const int bad : {0x00, 0x1F, 0x7F, 0x80, 0xC3, 0xFF, int{'.'}}) {
        Message message = after_header();
        // The length byte 3 covers the tested byte, so 0x00 is read as label content here and not
        // as the end of the name.
        message.byte(3).byte('a').byte(static_cast<std::uint8_t>(bad)).byte('b').byte(0);
        EXPECT_EQ(read_name(message.bytes, 12), std::nullopt) << bad;
    }
    Message spaced = after_header();
    // The space and the tilde are the lowest and highest bytes a label may hold.
    spaced.label("a b~").byte(0);
    EXPECT_EQ(read_name(spaced.bytes, 12), (NameRead{"a b~", 18}));
}

TEST(ReadName, RefusesWhatDoesNotFit) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> tail;  // after the 12 header bytes
    };
    // Each tail breaks one rule. The two reserved cases set just one of the top bits, so they get
    // past the pointer test and must be stopped by the check after it.
    const Case cases[] = {
        {"nothing at the offset", {}},
        {"label past the end", {5, 'a', 'b'}},
        {"no terminating zero", {1, 'a'}},
        {"half a pointer", {0xC0}},
        {"reserved length bits 01", {0x40, 0}},
        {"reserved length bits 10", {0x80, 0}},
    };
    for (const Case& c : cases) {
        Message message = after_header();
        for (const std::uint8_t b : c.tail) message.byte(b);
        EXPECT_EQ(read_name(message.bytes, 12), std::nullopt) << c.what;
    }
    // An offset far beyond the message must be refused before any byte is read.
    EXPECT_EQ(read_name(after_header().bytes, 1000), std::nullopt);
}

// Whatever the bytes, a name that reads satisfies the name form.
TEST(ReadName, RandomBytesGiveWellFormedNamesOrNothing) {
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> length(0, 300);
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::uint8_t> message(length(random));
        // Every other round: short labels and some pointers, so that names often read.
        for (auto& b : message) {
            const int value = byte(random);
            // Odd rounds keep the raw value. In even rounds 224 to 255, one value in eight,
            // becomes 0xC0 and the others fall to 0 to 15. A 0xC0 followed by such a small byte
            // points to one of the first 16 offsets.
            b = static_cast<std::uint8_t>(round % 2 != 0 ? value : value >= 224 ? 0xC0 : value % 16);
        }
        // The end itself may be tried, and an empty message is still read once at offset 0.
        for (std::size_t offset = 0; offset <= message.size(); offset += 7) {
            const auto read = read_name(message, offset);
            if (!read) continue;
            EXPECT_LE(read->name.size(), 255u);
            // Equality is allowed, since a name may end with the last byte of the message.
            EXPECT_LE(read->next, message.size());
            for (const char c : read->name) EXPECT_TRUE(c >= 0x20 && c <= 0x7E && !(c >= 'A' && c <= 'Z'));
        }
    }
}

}  // namespace
}  // namespace nerit::dns
