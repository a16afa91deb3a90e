#pragma once

#include <map>
#include <mutex>

#include "platform/defaults/user_defaults.hpp"

namespace brackenfold::platform::defaults {

// Defaults that live as long as the object, for tests.
class MemoryDefaults final : public UserDefaults {
public:
    std::optional<Value> value(std::string_view key) const override;
    void set(std::string_view key, Value value) override;
    void remove(std::string_view key) override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Value, std::less<>> values_;
};

}  // namespace brackenfold::platform::defaults
