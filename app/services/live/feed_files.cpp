#include "app/services/live/feed_files.hpp"

#include <nlohmann/json.hpp>

#include "platform/paths/directory.hpp"
#include "shared/shared_store.hpp"

namespace brackenfold::app {

SniNames decodeSniNames(std::string_view document) {
    const auto parsed = nlohmann::json::parse(document, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return {};
    SniNames names;
    names.reserve(parsed.size());
    for (const auto& [address, host] : parsed.items()) {
        // One member of another kind makes the whole table unreadable.
        if (!host.is_string()) return {};
        names.insert_or_assign(address, host.get<std::string>());
    }
    return names;
}

LiveSnapshot readLiveFiles(const std::filesystem::path& directory) {
    // Through the directory, so a planted link or FIFO reads as missing.
    const auto opened = platform::paths::Directory::open(directory);
    if (!opened) return LiveSnapshot();
    std::vector<shared::SharedFlow> flows;
    if (const auto document = opened->readRegular(shared::SharedStore::flowsFileName)) {
        flows = shared::decodeFlows(*document).value_or(std::vector<shared::SharedFlow>{});
    }
    SniNames names;
    if (const auto document = opened->readRegular(shared::SharedStore::sniNamesFileName)) {
        names = decodeSniNames(*document);
    }
    return LiveSnapshot(std::move(flows), names);
}

}  // namespace brackenfold::app
