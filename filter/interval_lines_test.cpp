/*
 * Drives drain through whole intervals and compares the exact lines, then checks byteText by
 * itself. A drain with std::nullopt stands for a tick within an interval, one with a summary for
 * its end. Several tests depend on the order of their drains, because each IntervalLines object
 * remembers what it named before.
 */
#include "filter/interval_lines.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brackenfold::filter {
namespace {

using ::testing::ElementsAre;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using shared::DiagnosticEvent;
using shared::DiagnosticLevel;

// Has both a host and an address, so the expected lines show that the host is preferred.
DroppedFlow toMailServer() { return {.process = "Mail", .host = "smtp.example.org", .ip = "198.51.100.21", .port = 587}; }

DiagnosticLine blockLine(std::string text) { return {DiagnosticLevel::info, DiagnosticEvent::block, std::move(text)}; }

std::vector<DroppedFlow> repeated(const DroppedFlow& drop, int times) { return std::vector<DroppedFlow>(times, drop); }

// One flow is enough for a statistics line, so a drain with this both ends the interval and adds
// that line.
const IntervalSummary somethingHappened{.flows = 1};

TEST(IntervalLines, NamesADestinationOnceWithHowOftenItWasBlocked) {
    IntervalLines lines;
    const DroppedFlow byAddress{.process = "curl", .ip = "203.0.113.5", .port = 443};

    // With no host, the address takes its place in the line.
    EXPECT_THAT(lines.drain(std::vector{byAddress}, 0, std::nullopt),
                ElementsAre(blockLine("Blocked curl to 203.0.113.5:443")));
    EXPECT_THAT(lines.drain(repeated(toMailServer(), 3), 0, std::nullopt),
                ElementsAre(blockLine("Blocked Mail to smtp.example.org:587 (3 connections)")));
    // Named already in this interval: only counted, and summed up at its end.
    EXPECT_THAT(lines.drain(repeated(toMailServer(), 2), 0, std::nullopt), IsEmpty());
    // The statistics line says 0 blocked although drops were drained: its numbers come from the
    // summary passed in, not from the drops.
    EXPECT_THAT(lines.drain({}, 0, somethingHappened),
                ElementsAre(blockLine("2 further connections were blocked to destinations already listed in this interval"),
                            DiagnosticLine{DiagnosticLevel::info, DiagnosticEvent::stats,
                                           "Last interval: 1 connections, 0 apps, 0 blocked, 0 B in, 0 B out (counted "
                                           "on connections that finished)"}));
    // A new interval names it again.
    EXPECT_THAT(lines.drain(std::vector{toMailServer()}, 0, std::nullopt),
                ElementsAre(blockLine("Blocked Mail to smtp.example.org:587")));
}

TEST(IntervalLines, NamesAt256DestinationsPerInterval) {
    IntervalLines lines;
    std::vector<DroppedFlow> drops;
    // Only the port differs, which is enough to make 300 separate destinations.
    for (int i = 0; i < 300; ++i) drops.push_back({.process = "scanner", .ip = "192.0.2.1", .port = static_cast<std::uint16_t>(i)});

    // Split over two drains to show that the limit holds for the interval and not for a single
    // call.
    const auto written = lines.drain(std::span(drops).first(200), 0, std::nullopt);
    const auto later = lines.drain(std::span(drops).subspan(200), 0, somethingHappened);

    EXPECT_EQ(written.size(), 200u);
    // 200 names were used up before, so 256 - 200 = 56 new ones fit; the other two lines are the
    // suppressed count and the statistics.
    ASSERT_EQ(later.size(), 56u + 2u);
    // Index 55 of the second batch is drop 200 + 55 = 255, the last one named.
    EXPECT_EQ(later[55], blockLine("Blocked scanner to 192.0.2.1:255"));
    // Ports 256 to 299 make the 44.
    EXPECT_EQ(later[56], blockLine("44 further connections were blocked to destinations already listed in this interval"));
}

TEST(IntervalLines, CountsTheDropsThatFoundTheQueueFull) {
    const struct {
        std::int64_t overflowed;
        const char* line;
    } cases[] = {
        {44, "44 further connections were blocked in the same interval and are not listed individually"},
        // One connection is one: the line agrees with its number.
        {1, "1 further connection was blocked in the same interval and is not listed individually"},
    };
    for (const auto& c : cases) {
        IntervalLines lines;
        // The overflow line appears at once, with no drops and no summary, and as a warning where
        // the other lines are info.
        EXPECT_THAT(lines.drain({}, c.overflowed, std::nullopt),
                    ElementsAre(DiagnosticLine{DiagnosticLevel::warn, DiagnosticEvent::block, c.line}));
    }
}

TEST(IntervalLines, OneFurtherConnectionToAListedDestinationIsSingular) {
    IntervalLines lines;
    // Both drops are covered by the one line that names the destination, so neither counts as a
    // further connection.
    EXPECT_THAT(lines.drain(repeated(toMailServer(), 2), 0, std::nullopt), SizeIs(1));
    // Contains is used because the statistics line follows in the same result.
    EXPECT_THAT(lines.drain(std::vector{toMailServer()}, 0, somethingHappened),
                Contains(blockLine("1 further connection was blocked to destinations already listed in this "
                                   "interval")));
}

TEST(IntervalLines, SummarisesOnlyAnIntervalWithSomethingInIt) {
    IntervalLines lines;
    // A summary of zeros still ends the interval but writes nothing.
    EXPECT_THAT(lines.drain({}, 0, IntervalSummary{}), IsEmpty());
    // A single byte in one direction is enough for the statistics line.
    EXPECT_THAT(lines.drain({}, 0, IntervalSummary{.bytesOut = 1}), SizeIs(1));

    // 1,536,000 is divided by 1000 twice to 1.536 and printed as 1.5 MB, while 999 stays in plain
    // bytes. The truncated flag adds "at least" to the app count.
    const IntervalSummary busy{.flows = 1200, .drops = 31, .bytesIn = 1'536'000, .bytesOut = 999, .apps = 512,
                               .appsTruncated = true};
    EXPECT_THAT(lines.drain({}, 0, busy),
                ElementsAre(DiagnosticLine{DiagnosticLevel::info, DiagnosticEvent::stats,
                                           "Last interval: 1200 connections, at least 512 apps, 31 blocked, 1.5 MB in, "
                                           "999 B out (counted on connections that finished)"}));
}

TEST(ByteText, StepsBy1000UpToTerabytes) {
    EXPECT_EQ(byteText(0), "0 B");
    EXPECT_EQ(byteText(999), "999 B");
    EXPECT_EQ(byteText(1000), "1.0 KB");
    EXPECT_EQ(byteText(1'536'000), "1.5 MB");
    EXPECT_EQ(byteText(4'200'000'000), "4.2 GB");
    // Terabytes are the last unit, so the number itself grows past 1000.
    EXPECT_EQ(byteText(2'000'000'000'000'000), "2000.0 TB");
}

}  // namespace
}  // namespace brackenfold::filter
