#pragma once

#include <map>
#include <mutex>

#include "platform/defaults/user_defaults.hpp"

namespace brackenfold::platform::defaults {

// Defaults that live as long as the object, for tests. Told to fail saves,
// they behave like a defaults file that cannot be written: every change
// still holds, and `set` says it was not saved.
class MemoryDefaults final : public UserDefaults {
public:
    std::optional<Value> value(std::string_view key) const override;
    SaveOutcome set(std::string_view key, Value value) override;
    void remove(std::string_view key) override;

    void failSaves(bool fail);

private:
    mutable std::mutex mutex_;
    bool failSaves_ = false;
    std::map<std::string, Value, std::less<>> values_;
};

}  // namespace brackenfold::platform::defaults
