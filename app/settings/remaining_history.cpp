#include "app/settings/remaining_history.hpp"

#include <system_error>

#include "app/services/usage/history_pages.hpp"
#include "core/ffi/history_store.hpp"
#include "core/history/history.hpp"
#include "platform/paths/shared_location.hpp"
#include "shared/shared_store.hpp"

namespace brackenfold::app::settings {

RemainingHistory countRemainingHistory(const std::filesystem::path& databasePath) {
    std::error_code error;
    (void)std::filesystem::symlink_status(databasePath, error);
    // A directory the user may not search hides the file without its being
    // gone; only "no such file" means there is no history.
    if (error == std::errc::no_such_file_or_directory) return {};
    if (error) return {RemainingHistory::Case::unreadable, 0};

    const nerit::HistoryStore store(databasePath.string(), nerit::HistoryOpenMode::ReadOnly);
    // An open handle on a damaged file answers every count with 0, which
    // would read as a cleared history.
    if (!store.available() || !historyAnswers(databasePath)) return {RemainingHistory::Case::unreadable, 0};
    nerit::HistoryFilter everything;
    everything.limit = 1;
    return RemainingHistory::counted(static_cast<std::int64_t>(store.summary(everything).total_rows));
}

std::filesystem::path systemHistoryPath() {
    return platform::paths::SharedLocation::system().directory / shared::SharedStore::historyDirectoryName /
           nerit::history::file_name;
}

}  // namespace brackenfold::app::settings
