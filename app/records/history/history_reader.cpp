/*
 * Builds readers that open the history database afresh for each call and run the given filter on
 * it. The shared reader and the one for a given directory both go through historyReaderIn and
 * differ only in how they open the directory.
 */
#include "app/records/history/history_reader.hpp"

#include "core/history/database_place.hpp"
#include "core/history/history.hpp"
#include "shared/shared_store.hpp"

namespace brackenfold::app {

HistoryReader historyReaderIn(HistoryDirectoryOpener openDirectory) {
    // The opener runs inside the reader, not here, so a directory that appears later is found by
    // the next read.
    return [openDirectory = std::move(openDirectory)](const nerit::HistoryFilter& filter) {
        // Stays in scope through the read, as the place below is built from its descriptor.
        const auto directory = openDirectory();
        if (!directory) return nerit::HistoryAnswer{};
        const auto place = nerit::history::DatabasePlace::in_directory(directory->fd(), nerit::history::file_name);
        if (!place) return nerit::HistoryAnswer{};
        const nerit::HistoryStore store(*place, nerit::HistoryOpenMode::ReadOnly, nerit::history::OpenOptions{});
        return store.read(filter);
    };
}

HistoryReader sharedHistoryReader() {
    return historyReaderIn([] { return shared::SharedStore::system().readHistoryDirectory(); });
}

std::filesystem::path sharedHistoryDatabasePath() {
    return shared::SharedStore::system().historyDirectoryPath() / nerit::history::file_name;
}

HistoryReader historyReaderAt(std::filesystem::path directory) {
    return historyReaderIn([directory = std::move(directory)] { return platform::paths::Directory::open(directory); });
}

}  // namespace brackenfold::app
