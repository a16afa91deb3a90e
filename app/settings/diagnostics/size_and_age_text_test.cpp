#include "app/settings/diagnostics/size_and_age_text.hpp"

#include <gtest/gtest.h>

namespace brackenfold::app {
namespace {

using namespace std::chrono_literals;

TEST(ByteCountText, DecimalUnitsAsAFileManagerShowsThem) {
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},  // the one singular
        {999, "999 bytes"},
        {1000, "1 KB"},
        {12'345, "12 KB"},  // kilobytes are whole
        {999'499, "999 KB"},
        {999'500, "1 MB"},  // rounds up into the next unit, never "1000 KB"
        {1'500'000, "1.5 MB"},
        {6'000'000, "6 MB"},  // no trailing ".0"
        {1'234'567'890, "1.23 GB"},
        {2'000'000'000'000, "2 TB"},
    };
    for (const auto& c : cases) EXPECT_EQ(byteCountText(c.bytes), c.text) << c.bytes;
}

TEST(RelativeAgeText, ShortUnitsPastMinutes) {
    const struct {
        std::chrono::milliseconds age;
        const char* text;
    } cases[] = {
        {-5s, "0 sec. ago"},  // a future time (a clock set back) reads as now
        {0s, "0 sec. ago"},
        {12'900ms, "12 sec. ago"},
        {59s, "59 sec. ago"},
        {60s, "1 min. ago"},
        {59min + 59s, "59 min. ago"},
        {3h, "3 hr. ago"},
        {23h + 59min, "23 hr. ago"},
        {24h, "1 day ago"},
        {48h, "2 days ago"},
        {24h * 30, "30 days ago"},
    };
    for (const auto& c : cases) EXPECT_EQ(relativeAgeText(c.age), c.text) << c.age.count();
}

}  // namespace
}  // namespace brackenfold::app
