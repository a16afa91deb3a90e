/*
 * Turns the saved filter and proxy configurations into JSON text and back. Reading goes from the
 * file to its text, then to a parsed JSON value, then through one reader for each configuration; a
 * wrong type or a missing required member anywhere makes the whole document absent, so that damage
 * is never taken for "nothing saved". Writing goes the other way and leaves out what is not set.
 * The readers and writers share their member names only by spelling them alike, so a renamed
 * member has to change in both.
 */
#include "platform/privileged/configuration_document.hpp"

#include <nlohmann/json.hpp>

#include "platform/paths/directory.hpp"

namespace brackenfold::platform::privileged {
namespace {

using nlohmann::json;

// Reads member `name` of `object` into `target` when present. False when it is
// present with another type.
template <class Value>
bool readOptional(const json& object, const char* name, std::optional<Value>& target) {
    const auto found = object.find(name);
    // A JSON null counts as absent and leaves `target` as it was.
    if (found == object.end() || found->is_null()) return true;
    // Only texts and booleans are told apart here; the value's type is checked first because get()
    // throws on a mismatch.
    if constexpr (std::is_same_v<Value, std::string>) {
        if (!found->is_string()) return false;
    } else {
        if (!found->is_boolean()) return false;
    }
    target = found->get<Value>();
    return true;
}

bool readRequired(const json& object, const char* name, bool& target) {
    std::optional<bool> value;
    // readOptional also succeeds for an absent member, so the empty `value` has to be tested
    // separately. `target` changes only on success.
    if (!readOptional(object, name, value) || !value) return false;
    target = *value;
    return true;
}

bool readRequired(const json& object, const char* name, std::string& target) {
    std::optional<std::string> value;
    if (!readOptional(object, name, value) || !value) return false;
    target = std::move(*value);
    return true;
}

// The member `name` as an object, or null when absent; false for another type.
bool memberObject(const json& object, const char* name, const json*& member) {
    // Cleared first, so that a true result with a null `member` means "absent" and nothing else.
    member = nullptr;
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) return true;
    if (!found->is_object()) return false;
    // The pointer refers into `object`; it is valid only while the parsed document lives
    // unchanged.
    member = &*found;
    return true;
}

std::optional<netconfig::FilterSettings> readFilter(const json& object) {
    netconfig::FilterSettings settings;
    const json* provider = nullptr;
    // `enabled` is the one required member; a filter of {} is refused, not read as disabled.
    if (!readRequired(object, "enabled", settings.enabled) ||
        !readOptional(object, "localizedDescription", settings.localizedDescription) ||
        !memberObject(object, "providerConfiguration", provider)) {
        return std::nullopt;
    }
    // The provider configuration may be absent, but once present it needs both flags:
    // {"filterSockets": true} alone rejects the document.
    if (provider) {
        netconfig::FilterProviderConfiguration configuration;
        if (!readRequired(*provider, "filterSockets", configuration.filterSockets) ||
            !readRequired(*provider, "filterPackets", configuration.filterPackets)) {
            return std::nullopt;
        }
        settings.providerConfiguration = configuration;
    }
    return settings;
}

std::optional<netconfig::ProxySettings> readProxy(const json& object) {
    netconfig::ProxySettings settings;
    const json* protocol = nullptr;
    if (!readRequired(object, "enabled", settings.enabled) ||
        !readOptional(object, "localizedDescription", settings.localizedDescription) ||
        !memberObject(object, "protocolConfiguration", protocol)) {
        return std::nullopt;
    }
    // As with the filter, the nested object is all or nothing: a server address without a provider
    // identifier is refused.
    if (protocol) {
        netconfig::ProxyProtocolConfiguration configuration;
        if (!readRequired(*protocol, "providerBundleIdentifier", configuration.providerBundleIdentifier) ||
            !readRequired(*protocol, "serverAddress", configuration.serverAddress)) {
            return std::nullopt;
        }
        settings.protocolConfiguration = std::move(configuration);
    }
    return settings;
}

json filterObject(const netconfig::FilterSettings& settings) {
    // The doubled braces matter: a list of name and value pairs becomes a JSON object with one
    // member.
    json object = {{"enabled", settings.enabled}};
    if (settings.localizedDescription) object["localizedDescription"] = *settings.localizedDescription;
    if (const auto& provider = settings.providerConfiguration) {
        // The library's default object keeps its members sorted by name, so filterPackets is
        // written before filterSockets whatever the order here.
        object["providerConfiguration"] = {{"filterSockets", provider->filterSockets},
                                           {"filterPackets", provider->filterPackets}};
    }
    return object;
}

json proxyObject(const netconfig::ProxySettings& settings) {
    json object = {{"enabled", settings.enabled}};
    if (settings.localizedDescription) object["localizedDescription"] = *settings.localizedDescription;
    if (const auto& protocol = settings.protocolConfiguration) {
        object["protocolConfiguration"] = {{"providerBundleIdentifier", protocol->providerBundleIdentifier},
                                           {"serverAddress", protocol->serverAddress}};
    }
    return object;
}

}  // namespace

std::optional<ConfigurationDocument> parseConfigurationDocument(std::string_view text) {
    // With exceptions turned off, malformed text gives a discarded value. That is no object, so
    // the next check covers bad syntax as well as valid JSON such as [].
    const auto parsed = json::parse(text, nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    ConfigurationDocument document;
    const json* filter = nullptr;
    const json* proxy = nullptr;
    // `filter` and `proxy` point into `parsed`, which stays in place until both have been read.
    if (!memberObject(parsed, "filter", filter) || !memberObject(parsed, "transparentProxy", proxy))
        return std::nullopt;
    if (filter) {
        document.filter = readFilter(*filter);
        // The member was there but could not be read. Going on would return an empty `filter`,
        // which means that none was ever saved.
        if (!document.filter) return std::nullopt;
    }
    if (proxy) {
        document.transparentProxy = readProxy(*proxy);
        if (!document.transparentProxy) return std::nullopt;
    }
    return document;
}

std::string serializeConfigurationDocument(const ConfigurationDocument& document) {
    // A default json value is null and would be written as such. Starting from an object makes an
    // empty document "{}", which the parser accepts.
    json object = json::object();
    if (document.filter) object["filter"] = filterObject(*document.filter);
    if (document.transparentProxy) object["transparentProxy"] = proxyObject(*document.transparentProxy);
    // Texts were checked as UTF-8 before they got here; replacing keeps a
    // stray byte from turning a save into an exception.
    return object.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<ConfigurationDocument> readConfigurationDocument(const std::filesystem::path& file) {
    // 64 KiB, or 65536 bytes, handed to readRegular as the bound for the text it loads.
    constexpr std::size_t documentLimit = 64u * 1024u;
    const auto directory = paths::Directory::open(file.parent_path());
    // Two cases enter here: the directory opened but has no such entry, or it did not open at all.
    // The first means nothing was saved; the second needs a closer look.
    if (!directory || !directory->exists(file.filename().string())) {
        std::error_code error;
        // A directory that is missing holds no file; one that is there but
        // cannot be opened might.
        const bool missing = !std::filesystem::exists(file.parent_path(), error) && !error;
        // An error from exists() leaves `missing` false, so a directory whose state is unknown
        // gives an absent result, not an empty document.
        if (directory || missing) return ConfigurationDocument{};
        return std::nullopt;
    }
    const auto text = directory->readRegular(file.filename().string(), documentLimit);
    // The entry exists but gave no text, for instance because it is a directory. Absent tells the
    // caller this apart from an empty document.
    if (!text) return std::nullopt;
    return parseConfigurationDocument(*text);
}

}  // namespace brackenfold::platform::privileged
