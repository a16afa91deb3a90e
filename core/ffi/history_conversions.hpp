#pragma once

#include "core/ffi/records.hpp"
#include "core/history/history_entry.hpp"

namespace nerit {

// A snapshot as a row to be written: the database gives the row number, and
// flow id, team id and platform-signature flag are not stored.
history::HistoryEntry into_history_entry(const FlowSnapshot& snapshot);

// A stored row as a snapshot: its row number serves as its flow id, and what
// the database does not keep comes back absent.
FlowSnapshot to_snapshot(const history::HistoryEntry& entry);

}  // namespace nerit
