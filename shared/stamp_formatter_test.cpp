/*
 * Checks writing and reading against one sample instant: exact stamps at several offsets, the same
 * instant read back from each, a round trip through the machine's zone, and a list of near misses
 * that must be refused.
 */
#include "shared/stamp_formatter.hpp"

#include <gtest/gtest.h>

namespace brackenfold::shared {
namespace {

using namespace std::chrono;

// 2025-03-14T08:26:53.589Z
const DiagnosticDate sample{milliseconds(1'741'940'813'589)};

// At -330 minutes, 08:26 becomes 02:56 on the same day. The 7 ms case pins the zero padding of the
// fraction.
TEST(StampFormatter, WritesMillisecondsAndTheOffset) {
    EXPECT_EQ(StampFormatter::fixedOffset(minutes(60)).format(sample), "2025-03-14T09:26:53.589+01:00");
    EXPECT_EQ(StampFormatter::fixedOffset(minutes(0)).format(sample), "2025-03-14T08:26:53.589Z");
    EXPECT_EQ(StampFormatter::fixedOffset(minutes(-330)).format(sample), "2025-03-14T02:56:53.589-05:30");
    EXPECT_EQ(StampFormatter::fixedOffset(minutes(0)).format(DiagnosticDate(milliseconds(7))),
              "1970-01-01T00:00:00.007Z");
}

// The formatter has a zero offset throughout, so a correct result for +01:00 must come from the
// text. In the last check .5 means 500 ms, which is 89 less than the sample's 589.
TEST(StampFormatter, ReadsAnyOffsetBackToTheSameInstant) {
    const auto formatter = StampFormatter::fixedOffset(minutes(0));
    for (const char* text : {"2025-03-14T09:26:53.589+01:00", "2025-03-14T08:26:53.589Z",
                             "2025-03-14T02:56:53.589-05:30", "2025-03-14T08:26:53.5891234Z"}) {
        EXPECT_EQ(formatter.parse(text), sample) << text;
    }
    EXPECT_EQ(formatter.parse("2025-03-14T08:26:53.5Z"), sample - milliseconds(89));
}

// No literal stamp is compared, because the text depends on the zone of the machine running the
// test.
TEST(StampFormatter, LocalZoneRoundTrips) {
    const auto formatter = StampFormatter::localZone();
    EXPECT_EQ(formatter.parse(formatter.format(sample)), sample);
}

// Each entry departs from the accepted form in one respect, apart from the empty text, so a
// failure points at a single check; the message prints the text concerned.
TEST(StampFormatter, RefusesEverythingElse) {
    const auto formatter = StampFormatter::localZone();
    for (const char* text : {
             "",
             "2025-03-14T09:26:53+01:00",      // no fraction
             "2025-03-14T09:26:53.+01:00",     // empty fraction
             "2025-03-14T09:26:53.589",        // no offset
             "2025-03-14T09:26:53.589+0100",   // offset without colon
             "2025-03-14 09:26:53.589+01:00",  // space for T
             "2025-03-14t09:26:53.589Z",       // lower-case t
             "2025-13-14T09:26:53.589Z",       // month
             "2025-02-30T09:26:53.589Z",       // day
             "2025-03-14T24:00:00.000Z",       // hour
             "2025-03-14T09:60:00.000Z",       // minute
             "2025-03-14T09:26:60.000Z",       // second
             "2025-03-14T09:26:53.589Zjunk",   // trailing text
             " 2025-03-14T09:26:53.589Z",      // leading space
         }) {
        EXPECT_EQ(formatter.parse(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace brackenfold::shared
