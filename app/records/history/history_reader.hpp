#pragma once

// One read of the history database, as the history screen asks for it: a
// handle of its own, read-only, opened for the read and closed after it.
// The database is reached through its open directory, never through a link
// in it. Safe from any thread; meant for workers.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/ffi/history_records.hpp"
#include "core/ffi/history_store.hpp"
#include "platform/paths/directory.hpp"

namespace brackenfold::app {

using HistoryReader = std::function<nerit::HistoryAnswer(const nerit::HistoryFilter& filter)>;
// The directory that holds the database; none when it cannot be opened.
using HistoryDirectoryOpener = std::function<std::optional<platform::paths::Directory>()>;

HistoryReader historyReaderIn(HistoryDirectoryOpener openDirectory);
// The database the filter daemon writes, in the shared directory.
HistoryReader sharedHistoryReader();
// Where that database is, for the log.
std::filesystem::path sharedHistoryDatabasePath();
// The database inside `directory`, for fixtures.
HistoryReader historyReaderAt(std::filesystem::path directory);

}  // namespace brackenfold::app
