#pragma once

// How the monitor's list goes from the rows it shows to the rows wanted, as
// the steps a list model takes in turn: runs of rows removed bottom up, then
// top down each row kept (and changed), moved up from further down or
// inserted. Worked out on any thread from rows alone, so a snapshot of ten
// thousand rows reaches the main thread as a ready list of steps.

#include <cstdint>
#include <vector>

#include "app/monitor/monitor_rows.hpp"

namespace brackenfold::app {

// Which of a row's roles changed, one bit a role (bit n for the n-th role
// after Qt::UserRole), every bit set when the row may have changed all over.
using MonitorRoleBits = std::uint64_t;
inline constexpr MonitorRoleBits allMonitorRoles = ~MonitorRoleBits{0};

// What differs between two rows of the same identity; 0 when nothing shown does.
using MonitorRowChanges = MonitorRoleBits (*)(const MonitorRow& shown, const MonitorRow& wanted);

struct MonitorListStep {
    enum class Kind { remove, insert, move, change };
    Kind kind = Kind::change;
    // remove and change: rows first to last; insert: the wanted rows first
    // to last, which land at those places; move: the row at `first` goes to
    // `last`, which is above it.
    int first = 0;
    int last = 0;
    // change: the roles of the run that changed.
    MonitorRoleBits roles = 0;

    friend bool operator==(const MonitorListStep&, const MonitorListStep&) = default;
};

struct MonitorListPlan {
    // False when the rows cannot be followed one by one (the wanted rows are
    // not unique, or many change places at once): the list is then reset.
    bool inPlace = false;
    std::vector<MonitorListStep> steps;

    // Whether any row comes, goes or moves.
    bool reshapes() const;

    static MonitorListPlan between(const std::vector<MonitorRow>& shown, const std::vector<MonitorRow>& wanted,
                                   MonitorRowChanges changes);
};

}  // namespace brackenfold::app
