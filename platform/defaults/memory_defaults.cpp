/*
 * Keeps settings in a map under a mutex and touches no file. Whether a save fails is a flag that
 * set reads after storing the value, so it alters the answer and not what is stored.
 */
#include "platform/defaults/memory_defaults.hpp"

namespace brackenfold::platform::defaults {

std::optional<Value> MemoryDefaults::value(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

SaveOutcome MemoryDefaults::set(std::string_view key, Value value) {
    const std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::string(key), std::move(value));
    return failSaves_ ? SaveOutcome::notSaved : SaveOutcome::saved;
}

// Stays in force for later calls of set until it is changed again.
void MemoryDefaults::failSaves(bool fail) {
    const std::lock_guard lock(mutex_);
    failSaves_ = fail;
}

void MemoryDefaults::remove(std::string_view key) {
    const std::lock_guard lock(mutex_);
    if (const auto found = values_.find(key); found != values_.end()) values_.erase(found);
}

}  // namespace brackenfold::platform::defaults
