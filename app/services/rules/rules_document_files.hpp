#pragma once

// Where the rule store finds the rules document at launch and where it keeps
// a document the core refused, before anything is written over it.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/shared_store.hpp"

namespace brackenfold::app {

struct RulesDocument {
    std::string text;
    // The file it was read from.
    std::filesystem::path path;
    // It is the app's private mirror, not the shared document.
    bool isMirror = false;
};

// The shared document and its mirror, the one modified last first (the shared
// one on a tie), so that edits which reached only the mirror while the
// shared directory was not writable survive the next launch, and the other
// stands by should the first be refused. A file that is missing, unreadable
// or not UTF-8 does not count.
std::vector<RulesDocument> rulesDocumentsNewestFirst(const shared::SharedStore& store);

// The shared document alone; nothing when missing, unreadable or not UTF-8.
std::optional<std::string> sharedRulesDocument(const shared::SharedStore& store);

inline constexpr std::string_view rejectedBackupName = "rules.json.rejected";

// Writes `text` as rules.json.rejected beside `document`, replacing an older
// copy; the copy's path, or nothing when it could not be written.
std::optional<std::filesystem::path> keepBeside(const std::filesystem::path& document, std::string_view text);

}  // namespace brackenfold::app
