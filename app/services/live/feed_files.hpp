#pragma once

// How the feed reads its two files. Each reads as a whole or not at all: a
// missing, unreadable, non-UTF-8 or wrongly shaped file is empty.

#include <filesystem>
#include <string_view>
#include <vector>

#include "app/services/live/live_snapshot.hpp"
#include "shared/shared_flow.hpp"

namespace brackenfold::app {

// One JSON object whose every member is a text; anything else is empty.
SniNames decodeSniNames(std::string_view document);

// flows.json and sni-names.json in `directory`, merged.
LiveSnapshot readLiveFiles(const std::filesystem::path& directory);

}  // namespace brackenfold::app
