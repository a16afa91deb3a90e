#pragma once

// The shared directory where the app and the daemons meet: its creation and
// permissions, the placement of the rules document with its private mirror,
// the live-flow file, and the names of the notifications between them.
//
// Holds no state between calls; every operation may run on any thread, never
// throws, and swallows file errors: a caller sees only the results below.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notify/notification_center.hpp"
#include "platform/paths/directory.hpp"
#include "platform/paths/shared_location.hpp"
#include "shared/shared_flow.hpp"

namespace brackenfold::shared {

class SharedStore {
public:
    // The group's alone: the files here tell every user's connections, so
    // nobody outside the group may even list them. New files keep the group.
    static constexpr mode_t directoryMode = 02770;
    static constexpr mode_t rulesMode = 0660;
    static constexpr mode_t flowsMode = 0640;
    static constexpr std::string_view rulesFileName = "rules.json";
    static constexpr std::string_view flowsFileName = "flows.json";
    // Written by the naming helper, read by the app as a member of the group.
    static constexpr std::string_view sniNamesFileName = "sni-names.json";
    static constexpr mode_t sniNamesMode = 0640;
    // Only its owner (root for the daemons) creates files there; the group reads.
    static constexpr mode_t historyDirectoryMode = 0750;
    static constexpr std::string_view historyDirectoryName = "history";

    SharedStore(platform::paths::SharedLocation location, platform::notify::NotificationCenter& center);
    // The machine's shared directory and notification centre.
    static const SharedStore& system();

    // The app's bundle identifier followed by ".rulesChanged" / ".history.clear".
    static const std::string& rulesChangedNotification();
    static const std::string& historyClearNotification();

    // Creates the shared directory when missing and re-applies its mode and
    // group, and those of rules.json when present. Its owner also withholds
    // every file there that is its own or the group's from others (an older
    // install left some readable by everyone). Only the owner can change
    // them; everyone else silently goes on.
    void ensureSharedDirWritable() const;

    // Writes the shared rules document atomically (mode 0660), then, whatever
    // that gave, the private mirror and the rules-changed notification. True
    // when the shared copy was replaced.
    bool writeRules(std::string_view json) const;
    // The private mirror and the rules-changed notification alone, for when
    // the shared document must stay as it is.
    void writeRulesMirror(std::string_view json) const;

    // The shared document when it reads as UTF-8 (an empty file gives the
    // empty text), else the mirror when it does, else nothing.
    std::optional<std::string> readRulesJSON() const;

    // This process's private mirror directory; none for root.
    std::optional<std::filesystem::path> containerURL() const;

    // Replaces flows.json atomically (mode 0640); true when replaced.
    bool writeFlows(const std::vector<SharedFlow>& flows) const;

    // The live flows of flows.json; nothing when the file is missing,
    // unreadable or does not decode as a whole.
    std::optional<std::vector<SharedFlow>> readFlows() const;

    // The history directory for its writer: created when missing (mode 0750,
    // group the shared group, owned by the effective user), reached from the
    // shared directory without following a link. Anything else there is moved
    // aside by the shared directory's owner and refused by everyone else;
    // absent then, or when the shared directory cannot be opened.
    std::optional<platform::paths::Directory> historyDirectory() const;
    // The history directory for a reader: opened without following a link,
    // nothing created or changed; absent when there is none.
    std::optional<platform::paths::Directory> readHistoryDirectory() const;
    // Where both of the above are; for messages and tools that need a path.
    std::filesystem::path historyDirectoryPath() const { return location_.directory / historyDirectoryName; }

    const platform::paths::SharedLocation& location() const { return location_; }

private:
    // Writes `bytes` as the file `name` in the mirror directory; errors ignored.
    void write(std::string_view bytes, std::string_view name) const;

    platform::paths::SharedLocation location_;
    platform::notify::NotificationCenter& center_;
};

}  // namespace brackenfold::shared
