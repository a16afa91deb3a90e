#pragma once

// Counts what is left of the connection history after a clear was asked
// for, through a read-only handle that never creates the file. A missing
// file and one that cannot be read are told apart: only the first means
// nothing is recorded. Blocking; run it off the main thread.

#include <filesystem>

#include "app/settings/settings_logic.hpp"

namespace brackenfold::app::settings {

RemainingHistory countRemainingHistory(const std::filesystem::path& databasePath);

// The history database of this machine's shared directory.
std::filesystem::path systemHistoryPath();

}  // namespace brackenfold::app::settings
