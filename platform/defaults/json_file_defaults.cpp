/*
 * Holds the settings in a map that is filled from the JSON file once, in the constructor, and is
 * what every read is answered from. Each change alters the map and then writes the whole of it
 * back under the same lock, so saves reach the file in the order of the changes. encode and decode
 * are the two halves of the file format and must agree on the kind names.
 */
#include "platform/defaults/json_file_defaults.hpp"

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/flow/overloaded.hpp"
#include "platform/paths/directory.hpp"

namespace brackenfold::platform::defaults {
namespace {

using nlohmann::json;

// Each value becomes an object with one member, named after its kind: the integer 3 gives
// {"integer": 3} and the text 3 gives {"text": "3"}, so the two stay distinct after a reload.
json encode(const Value& value) {
    return std::visit(nerit::Overloaded{
                          [](bool flag) { return json{{"boolean", flag}}; },
                          [](std::int64_t number) { return json{{"integer", number}}; },
                          [](double number) { return json{{"real", number}}; },
                          [](const std::string& text) { return json{{"text", text}}; },
                          [](Date date) { return json{{"dateMs", date.time_since_epoch().count()}}; },
                      },
                      value);
}

std::optional<Value> decode(const json& entry) {
    // Exactly one member is required, because with two kinds there would be no telling which one
    // counts.
    if (!entry.is_object() || entry.size() != 1) return std::nullopt;
    const auto first = entry.begin();
    const std::string& kind = first.key();
    const json& content = first.value();
    if (kind == "boolean" && content.is_boolean()) return Value(content.get<bool>());
    if (kind == "integer" && content.is_number_integer()) {
        // The parser keeps non-negative integers as unsigned, so a number above INT64_MAX has to
        // be refused before the conversion: 18446744073709551615 would otherwise come out as -1.
        if (content.is_number_unsigned() && content.get<std::uint64_t>() > std::uint64_t{INT64_MAX}) {
            return std::nullopt;
        }
        return Value(content.get<std::int64_t>());
    }
    // Accepts integers as well, so a real written by hand as 2 still reads as 2.0.
    if (kind == "real" && content.is_number()) return Value(content.get<double>());
    if (kind == "text" && content.is_string()) return Value(content.get<std::string>());
    if (kind == "dateMs" && content.is_number_integer()) {
        return Value(Date(std::chrono::milliseconds(content.get<std::int64_t>())));
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    // An empty or relative value counts as unset; an empty one fails here because its first
    // character is the terminating zero.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace

JsonFileDefaults::JsonFileDefaults(std::filesystem::path file) : file_(std::move(file)) {
    const auto directory = paths::Directory::open(file_.parent_path());
    const auto text = directory ? directory->readRegular(file_.filename().string()) : std::nullopt;
    if (!text) return;
    // With exceptions off, malformed text yields a discarded value, which is not an object, so the
    // next check leaves the map empty.
    const json document = json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object()) return;
    for (const auto& [key, entry] : document.items()) {
        if (auto decoded = decode(entry)) values_.emplace(key, std::move(*decoded));
    }
}

std::filesystem::path JsonFileDefaults::standardFile() {
    std::filesystem::path config;
    if (const auto configured = absoluteVariable("XDG_CONFIG_HOME")) {
        config = *configured;
    } else if (const auto home = absoluteVariable("HOME")) {
        config = *home / ".config";
    } else {
        // Neither variable gives an absolute path; a fixed absolute one keeps the result
        // independent of the working directory.
        config = "/nonexistent";
    }
    return config / "brackenfold" / "defaults.json";
}

std::optional<Value> JsonFileDefaults::value(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

SaveOutcome JsonFileDefaults::set(std::string_view key, Value value) {
    const std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::string(key), std::move(value));
    return save();
}

void JsonFileDefaults::remove(std::string_view key) {
    const std::lock_guard lock(mutex_);
    // Found first and erased by iterator, since find accepts a string_view through the transparent
    // comparator. The save below happens even when the key was absent.
    if (const auto found = values_.find(key); found != values_.end()) values_.erase(found);
    (void)save();
}

// Called under the lock. A failed save keeps the value for this run only.
SaveOutcome JsonFileDefaults::save() const {
    // Built from the map alone, so entries that did not decode at loading are no longer in the
    // file after the next successful save.
    json document = json::object();
    for (const auto& [key, value] : values_) document[key] = encode(value);
    (void)paths::createDirectories(file_.parent_path(), 0700);
    // The result of creating the directories is ignored because a directory that is still missing
    // shows up here.
    const auto directory = paths::Directory::open(file_.parent_path());
    if (!directory) return SaveOutcome::notSaved;
    // Invalid UTF-8 in a text is written as the replacement character; the default handler would
    // throw out of set or remove.
    const std::string text = document.dump(2, ' ', false, json::error_handler_t::replace);
    return directory->replace(file_.filename().string(), text, 0600, paths::Durability::flushedBeforeRename)
               ? SaveOutcome::saved
               : SaveOutcome::notSaved;
}

UserDefaults& standardDefaults() {
    // A function-local static: constructed on the first call, once even if several threads make it
    // together, so later changes to the environment variables do not move the file.
    static JsonFileDefaults defaults(JsonFileDefaults::standardFile());
    return defaults;
}

}  // namespace brackenfold::platform::defaults
