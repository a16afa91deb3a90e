/*
 * Drives one name table with reported flows and a clock that moves only when a test advances it,
 * and checks what reaches the table's writer. The writer keeps a copy of each table it is given,
 * so the length of that list is the number of write attempts and its last element is the newest
 * content. Outcomes therefore follow from the order of advance, report, idle and stop calls.
 */
#include "namer/name_table.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace brackenfold::namer {
namespace {

using namespace std::chrono_literals;
using nerit::capture::ManualMonotonicClock;
using nerit::flow::Flow;

// Dereferences the parse result unchecked, so the text must be a valid address.
IpAddress ip(const char* text) { return *IpAddress::parse(text); }

// Id and timestamp are the same in every flow, so the timing in these tests comes from the manual
// clock alone.
Flow flowTo(const char* address, std::optional<std::string> host) {
    Flow flow = Flow::create(nerit::flow::FlowId{1}, {}, {.host = std::move(host), .ip = ip(address), .port = 443},
                             nerit::flow::Proto::Tcp, nerit::flow::Direction::Outbound,
                             nerit::flow::from_unix_ms(1'700'000'000'000));
    return flow;
}

// A table on a manual clock whose writes are recorded, and can be made to fail.
class Table : public ::testing::Test {
protected:
    using Written = std::map<std::string, std::string>;

    std::shared_ptr<ManualMonotonicClock> clock = std::make_shared<ManualMonotonicClock>();
    std::vector<Written> writes;
    bool failWrites = false;
    // Declared after the clock, which must exist when the table is built. Copying into an ordered
    // map keeps the comparisons independent of the hash table's order, and a failed attempt is
    // recorded too.
    NameTable table{clock, [this](const NameEntries& entries) {
                        Written written;
                        for (const auto& [address, entry] : entries) written[address.to_text()] = entry.name;
                        writes.push_back(std::move(written));
                        return !failWrites;
                    }};

    void see(const char* address, std::optional<std::string> host) { table.observe_flow(flowTo(address, std::move(host))); }
};

TEST_F(Table, TheFirstNameIsWrittenAtOnceThenAtMostOneWriteEveryTwoSeconds) {
    see("198.51.100.1", "first.example");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes.back(), (Written{{"198.51.100.1", "first.example"}}));

    clock->advance(1s);
    see("198.51.100.2", "second.example");
    EXPECT_EQ(writes.size(), 1u) << "within the interval the change waits";
    EXPECT_EQ(table.entries().size(), 2u) << "but the table has it at once";
    // 1 s and 999 ms make 1999 ms since the first write, one short of the interval; the next
    // millisecond reaches exactly 2000 ms, which is enough.
    clock->advance(999ms);
    see("198.51.100.3", std::nullopt);
    EXPECT_EQ(writes.size(), 1u);
    clock->advance(1ms);
    // A report without a name changes nothing but lets a waiting change out.
    see("198.51.100.3", std::nullopt);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes.back(), (Written{{"198.51.100.1", "first.example"}, {"198.51.100.2", "second.example"}}));
    EXPECT_FALSE(table.dirty());
}

TEST_F(Table, OnlyAChangeIsWritten) {
    struct Step {
        const char* what;
        const char* address;
        std::optional<std::string> host;
        bool written;
    };
    // The rows share one table, so their order matters: "B.example" is a change because
    // "b.example" is stored by then.
    const Step steps[] = {
        {"a new address", "203.0.113.9", "a.example", true},
        {"the same name again: a refresh only", "203.0.113.9", "a.example", false},
        {"no name", "203.0.113.10", std::nullopt, false},
        {"another name for the address", "203.0.113.9", "b.example", true},
        {"the same letters, other case, are another name", "203.0.113.9", "B.example", true},
    };
    for (const Step& step : steps) {
        // A full interval before each step, so a missing write means no change rather than a
        // change held back.
        clock->advance(2s);
        const std::size_t before = writes.size();
        see(step.address, step.host);
        EXPECT_EQ(writes.size() - before, step.written ? 1u : 0u) << step.what;
    }
    EXPECT_EQ(writes.back(), (Written{{"203.0.113.9", "B.example"}}));
}

TEST_F(Table, IdleWakeUpsAndStoppingWriteAWaitingChange) {
    see("192.0.2.1", "one.example");
    clock->advance(500ms);
    see("192.0.2.2", "two.example");
    table.on_idle();
    EXPECT_EQ(writes.size(), 1u) << "an idle wake-up keeps to the interval";
    // 500 ms and 1500 ms make 2 s since the first write. The write that follows restarts the
    // interval, so the third name, 100 ms later, waits again.
    clock->advance(1500ms);
    table.on_idle();
    ASSERT_EQ(writes.size(), 2u) << "a quiet network still gets the name written";
    EXPECT_EQ(writes.back().size(), 2u);

    clock->advance(100ms);
    see("192.0.2.3", "three.example");
    table.on_idle();
    EXPECT_EQ(writes.size(), 2u);
    table.flush_pending();
    ASSERT_EQ(writes.size(), 3u) << "stopping writes what waits, whatever the interval";
    EXPECT_EQ(writes.back().count("192.0.2.3"), 1u);
    table.flush_pending();
    EXPECT_EQ(writes.size(), 3u) << "and nothing when nothing waits";
}

TEST_F(Table, AFailedWriteStaysPendingAndIsRetriedAfterTheInterval) {
    failWrites = true;
    see("192.0.2.1", "one.example");
    EXPECT_EQ(writes.size(), 1u);
    EXPECT_TRUE(table.dirty());
    // The failed attempt started the interval too: no retry at 1 s, one at 2 s.
    clock->advance(1s);
    table.on_idle();
    EXPECT_EQ(writes.size(), 1u);
    failWrites = false;
    clock->advance(1s);
    table.on_idle();
    EXPECT_EQ(writes.size(), 2u);
    EXPECT_FALSE(table.dirty());
}

TEST_F(Table, AnAddressAndItsMappedFormAreTwoEntries) {
    see("192.0.2.1", "v4.example");
    see("::ffff:192.0.2.1", "mapped.example");
    EXPECT_EQ(table.entries().size(), 2u);
    table.flush_pending();
    EXPECT_EQ(writes.back(), (Written{{"192.0.2.1", "v4.example"}, {"::ffff:192.0.2.1", "mapped.example"}}));
}

TEST_F(Table, AFullTableLetsTheLeastRecentlyConfirmedAddressGo) {
    // Puts n in the last two bytes: 8192 is 0x2000, giving 0x20 and 0x00, so no two addresses used
    // here are equal.
    const auto address = [](std::size_t n) {
        return IpAddress::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(n >> 8),
                              static_cast<std::uint8_t>(n)});
    };
    const auto seeAddress = [&](std::size_t n) {
        Flow flow = flowTo("::1", "n" + std::to_string(n) + ".example");
        flow.endpoint.ip = address(n);
        table.observe_flow(flow);
    };
    for (std::size_t n = 0; n < NameTable::capacity; ++n) {
        seeAddress(n);
        // Address n is last seen at n ms; with equal times there would be no single oldest entry.
        clock->advance(1ms);
    }
    // The oldest two are confirmed again, so the third oldest is the one to go.
    seeAddress(0);
    seeAddress(1);
    EXPECT_EQ(table.entries().size(), NameTable::capacity);
    // Addresses 0 and 1 now stand at 8192 ms, which leaves address 2, at 2 ms, as the oldest.
    seeAddress(NameTable::capacity);
    EXPECT_EQ(table.entries().size(), NameTable::capacity);
    EXPECT_TRUE(table.entries().contains(address(0)));
    EXPECT_TRUE(table.entries().contains(address(1)));
    EXPECT_FALSE(table.entries().contains(address(2)));
    EXPECT_TRUE(table.entries().contains(address(NameTable::capacity)));
    // The last write came at 8000 ms, so the eviction shows in a written table only after this
    // one, at 10192 ms.
    clock->advance(2s);
    table.on_idle();
    EXPECT_EQ(writes.back().size(), NameTable::capacity);
    EXPECT_EQ(writes.back().count(address(2).to_text()), 0u);
}

}  // namespace
}  // namespace brackenfold::namer
