#pragma once

// Small typed settings by key. An integer, a text, a Boolean and a date stay
// distinct: reading a key as the wrong kind finds nothing.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brackenfold::platform::defaults {

using Date = std::chrono::sys_time<std::chrono::milliseconds>;
using Value = std::variant<bool, std::int64_t, double, std::string, Date>;

// Whether a change reached the place the next run reads it from. A change
// that could not be saved still holds for the rest of this run.
enum class SaveOutcome : std::uint8_t { saved, notSaved };

class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual std::optional<Value> value(std::string_view key) const = 0;
    virtual SaveOutcome set(std::string_view key, Value value) = 0;
    virtual void remove(std::string_view key) = 0;

    std::optional<std::int64_t> integer(std::string_view key) const { return as<std::int64_t>(key); }
    std::optional<std::string> text(std::string_view key) const { return as<std::string>(key); }
    std::optional<bool> boolean(std::string_view key) const { return as<bool>(key); }
    std::optional<double> real(std::string_view key) const { return as<double>(key); }
    std::optional<Date> date(std::string_view key) const { return as<Date>(key); }

private:
    template <class T>
    std::optional<T> as(std::string_view key) const {
        const auto stored = value(key);
        if (!stored || !std::holds_alternative<T>(*stored)) return std::nullopt;
        return std::get<T>(*stored);
    }
};

// The current user's defaults file, loaded on first use.
UserDefaults& standardDefaults();

}  // namespace brackenfold::platform::defaults
