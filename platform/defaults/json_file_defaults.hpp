#pragma once

#include <filesystem>
#include <map>
#include <mutex>

#include "platform/defaults/user_defaults.hpp"

namespace brackenfold::platform::defaults {

// Defaults kept in one JSON file, each value tagged with its kind:
//   {"diagnostics.recordingDetail": {"integer": 3}, "appearancePreference": {"text": "dark"}}
// The file is read once; every change replaces it atomically. A missing or
// unreadable file, and entries that do not read as one of the kinds, count as
// absent keys.
class JsonFileDefaults final : public UserDefaults {
public:
    explicit JsonFileDefaults(std::filesystem::path file);

    // $XDG_CONFIG_HOME/brackenfold/defaults.json, by default under ~/.config.
    static std::filesystem::path standardFile();

    std::optional<Value> value(std::string_view key) const override;
    SaveOutcome set(std::string_view key, Value value) override;
    void remove(std::string_view key) override;

private:
    SaveOutcome save() const;

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::map<std::string, Value, std::less<>> values_;
};

}  // namespace brackenfold::platform::defaults
