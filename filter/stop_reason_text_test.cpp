/*
 * Checks the text of each stop reason against its raw number, and the fallback for numbers that
 * have no name.
 */
#include "filter/stop_reason_text.hpp"

#include <gtest/gtest.h>

namespace brackenfold::filter {
namespace {

using platform::content_filter::StopReason;

TEST(StopReasonText, NamesEveryKnownReasonAndTheNumberOfAnyOther) {
    // Keyed by number, not by enumerator, so a renumbered enumeration fails here even if its names
    // stay. 17 is the first value past the named ones, and -1 checks that the sign survives.
    const std::vector<std::pair<std::int64_t, std::string>> table = {
        {0, "none"},
        {1, "user turned filtering off"},
        {2, "provider failed"},
        {3, "no network available"},
        {4, "unrecoverable network change"},
        {5, "provider disabled"},
        {6, "authentication canceled"},
        {7, "configuration failed"},
        {8, "idle timeout"},
        {9, "configuration disabled"},
        {10, "configuration removed"},
        {11, "superseded by a newer filter service (update swap)"},
        {12, "user logout"},
        {13, "user switch"},
        {14, "connection failed"},
        {15, "system sleep"},
        {16, "app update"},
        {17, "unrecognized (17)"},
        {42, "unrecognized (42)"},
        {-1, "unrecognized (-1)"},
    };
    // EXPECT rather than ASSERT: one wrong text does not hide the others.
    for (const auto& [value, text] : table) EXPECT_EQ(stopReasonText(static_cast<StopReason>(value)), text);
}

}  // namespace
}  // namespace brackenfold::filter
