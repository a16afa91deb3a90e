#pragma once

namespace nerit::history {

// The settings the writer makes, in this order, before the schema exists:
// auto_vacuum only takes effect before the first table, and incremental
// vacuuming is what lets the size trim hand pages back to the file system.
inline constexpr const char* writer_settings[] = {
    "PRAGMA journal_mode=DELETE",
    "PRAGMA auto_vacuum=INCREMENTAL",
    "PRAGMA synchronous=NORMAL",
};

// One batch: the flows table and its two indexes.
inline constexpr const char* schema =
    "CREATE TABLE IF NOT EXISTS flows (\n"
    "                 seq           INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "                 process_name  TEXT    NOT NULL,\n"
    "                 signing_id    TEXT,\n"
    "                 pid           INTEGER NOT NULL,\n"
    "                 host          TEXT,\n"
    "                 ip            TEXT    NOT NULL,\n"
    "                 port          INTEGER NOT NULL,\n"
    "                 proto         TEXT    NOT NULL,\n"
    "                 direction     TEXT    NOT NULL,\n"
    "                 bytes_in      INTEGER NOT NULL,\n"
    "                 bytes_out     INTEGER NOT NULL,\n"
    "                 first_seen_ms INTEGER NOT NULL,\n"
    "                 last_seen_ms  INTEGER NOT NULL,\n"
    "                 state         TEXT    NOT NULL\n"
    "             );\n"
    "             CREATE INDEX IF NOT EXISTS idx_flows_last_seen ON flows(last_seen_ms);\n"
    "             CREATE INDEX IF NOT EXISTS idx_flows_signing   ON flows(signing_id);";

}  // namespace nerit::history
