/*
 * Checks the conversion of a snapshot into a database row and back, including what is lost on the
 * way. Both tests start from one sample whose fields are all filled, so a dropped or misplaced
 * value shows up.
 */
#include "core/ffi/history_conversions.hpp"

#include <gtest/gtest.h>

namespace nerit {
namespace {

FlowSnapshot sample() {
    // The two byte counters and the two times differ on purpose: equal values would hide a swap.
    return FlowSnapshot{
        .flow_id = 77,
        .process_name = "Mail",
        .signing_id = "org.example.mail",
        .team_id = "ABCDE12345",
        .apple_signed = true,
        .pid = 321,
        .remote_host = "imap.example.org",
        .remote_ip = "2001:db8::25",
        .remote_port = 993,
        .proto = ProtoKind::Tcp,
        .direction = DirectionKind::Inbound,
        .bytes_out = 10,
        .bytes_in = 20,
        .first_seen_ms = 1000,
        .last_seen_ms = 2000,
        .state = FlowStateKind::Denied,
    };
}

TEST(HistoryConversions, SnapshotBecomesAnUnwrittenRow) {
    const auto row = into_history_entry(sample());
    EXPECT_EQ(row, (history::HistoryEntry{
                       .seq = 0,
                       .process_name = "Mail",
                       .signing_id = "org.example.mail",
                       .pid = 321,
                       .host = "imap.example.org",
                       .ip = "2001:db8::25",
                       .port = 993,
                       .proto = flow::Proto::Tcp,
                       .direction = flow::Direction::Inbound,
                       .bytes_in = 20,
                       .bytes_out = 10,
                       .first_seen_ms = 1000,
                       .last_seen_ms = 2000,
                       .state = flow::FlowState::Denied,
                   }));
}

TEST(HistoryConversions, RowComesBackWithItsRowNumberAndWithoutUnstoredFields) {
    auto row = into_history_entry(sample());
    // Stands in for the number the database assigns on writing; the flow id 77 of the sample is
    // gone by then.
    row.seq = 5;
    auto expected = sample();
    expected.flow_id = 5;
    expected.team_id.reset();
    expected.apple_signed.reset();
    EXPECT_EQ(to_snapshot(row), expected);

    // A negative number has no unsigned counterpart and reads as flow id 0.
    row.seq = -3;
    EXPECT_EQ(to_snapshot(row).flow_id, 0u);
}

}  // namespace
}  // namespace nerit
