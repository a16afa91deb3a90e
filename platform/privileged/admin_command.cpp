/*
 * Translates between an AdminCommand and the words that stand for it on a command line.
 * adminArguments writes the words without judging them; parseAdminArguments reads them and holds
 * all the rules, yielding nothing at all when one is broken rather than a partly filled command.
 * AdminClient::run puts the two back to back to find out whether a command is acceptable. An
 * option therefore has to be kept in step in the writer, in the list of allowed keys, in the code
 * that reads it and in the usage text.
 */
#include "platform/privileged/admin_command.hpp"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/privileged/daemons.hpp"

namespace brackenfold::platform::privileged {
namespace {

// Counts bytes, not characters: 100 letters of two bytes each fill it. A text of exactly 200 bytes
// still passes.
constexpr std::size_t maximumTextBytes = 200;

std::string yesNo(bool value) { return value ? "yes" : "no"; }

// The match is exact, so "Yes", "1" and an empty word give no value. The optional keeps a
// malformed word apart from a plain "no".
std::optional<bool> parseYesNo(std::string_view word) {
    if (word == "yes") return true;
    if (word == "no") return false;
    return std::nullopt;
}

bool isWellFormedUtf8(std::string_view text) {
    // The JSON writer checks UTF-8 strictly; the text ends up in its output anyway.
    try {
        (void)nlohmann::json(std::string(text)).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

bool isAcceptableText(std::string_view text) {
    if (text.empty() || text.size() > maximumTextBytes) return false;
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20.
        // Without the cast an "é" (0xC3 0xA9) would be turned down as a control character.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return false;
    }
    return isWellFormedUtf8(text);
}

// The key=value words after the verb; absent when one has no '=', a key
// repeats, or a key is not in `allowed`.
std::optional<std::map<std::string_view, std::string_view>> parseOptions(
    std::span<const std::string_view> words, std::initializer_list<std::string_view> allowed) {
    // Keys and values are views into the caller's words, so the map is usable only as long as that
    // text lives.
    std::map<std::string_view, std::string_view> options;
    for (const std::string_view word : words) {
        // The first '=' separates, so a value may contain more of them: "description=a=b" gives
        // the key "description" and the value "a=b".
        const auto separator = word.find('=');
        if (separator == std::string_view::npos) return std::nullopt;
        const auto key = word.substr(0, separator);
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) return std::nullopt;
        // emplace leaves an existing entry alone and reports false. "enabled=yes enabled=no" is
        // thus refused instead of one of the two quietly winning.
        if (!options.emplace(key, word.substr(separator + 1)).second) return std::nullopt;
    }
    return options;
}

// Keeps a missing key apart from an empty value: "description=" yields an empty view, which
// isAcceptableText then refuses, while leaving the word out is fine.
std::optional<std::string_view> option(const std::map<std::string_view, std::string_view>& options,
                                       std::string_view key) {
    const auto found = options.find(key);
    if (found == options.end()) return std::nullopt;
    return found->second;
}

// Reads the optional description into `target`; false when present and unacceptable.
bool readDescription(const std::map<std::string_view, std::string_view>& options, std::optional<std::string>& target) {
    const auto description = option(options, "description");
    // Absence counts as success and leaves target as it was; readInstall below works the same way,
    // so a missing install keeps the command's default of false.
    if (!description) return true;
    if (!isAcceptableText(*description)) return false;
    target = std::string(*description);
    return true;
}

// Reads the optional install flag into `target`; false when present and not yes or no.
bool readInstall(const std::map<std::string_view, std::string_view>& options, bool& target) {
    const auto install = option(options, "install");
    if (!install) return true;
    const auto parsed = parseYesNo(*install);
    if (!parsed) return false;
    target = *parsed;
    return true;
}

// Reads the words after filter-save. enabled is required, and the two filter words may be left out
// only with enabled=no: "enabled=no" alone is accepted, "enabled=yes" alone is not.
std::optional<AdminCommand> parseFilterSave(std::span<const std::string_view> words) {
    const auto options =
        parseOptions(words, {"enabled", "install", "filter-sockets", "filter-packets", "description"});
    if (!options) return std::nullopt;
    SaveFilter command;
    const auto enabled = option(*options, "enabled");
    const auto parsedEnabled = enabled ? parseYesNo(*enabled) : std::nullopt;
    // Tests whether a value was read, not what it is: a missing or malformed enabled stops here,
    // while enabled=no goes on.
    if (!parsedEnabled) return std::nullopt;
    command.settings.enabled = *parsedEnabled;
    if (!readInstall(*options, command.install)) return std::nullopt;

    const auto sockets = option(*options, "filter-sockets");
    const auto packets = option(*options, "filter-packets");
    // One of the pair without the other is refused. After this line a test of sockets speaks for
    // both, which is what makes reading *packets below valid.
    if (sockets.has_value() != packets.has_value()) return std::nullopt;
    if (sockets) {
        const auto filterSockets = parseYesNo(*sockets);
        const auto filterPackets = parseYesNo(*packets);
        if (!filterSockets || !filterPackets) return std::nullopt;
        command.settings.providerConfiguration = netconfig::FilterProviderConfiguration{*filterSockets, *filterPackets};
    } else if (command.settings.enabled) {
        // An enabled filter must say what it filters.
        return std::nullopt;
    }
    if (!readDescription(*options, command.settings.localizedDescription)) return std::nullopt;
    return command;
}

// Follows the same pattern as parseFilterSave, with provider and server as the pair. The bundle
// identifier is needed only to work out the one provider that is accepted.
std::optional<AdminCommand> parseProxySave(std::span<const std::string_view> words,
                                           std::string_view appBundleIdentifier) {
    const auto options = parseOptions(words, {"enabled", "install", "provider", "server", "description"});
    if (!options) return std::nullopt;
    SaveProxy command;
    const auto enabled = option(*options, "enabled");
    const auto parsedEnabled = enabled ? parseYesNo(*enabled) : std::nullopt;
    if (!parsedEnabled) return std::nullopt;
    command.settings.enabled = *parsedEnabled;
    if (!readInstall(*options, command.install)) return std::nullopt;

    const auto provider = option(*options, "provider");
    const auto server = option(*options, "server");
    if (provider.has_value() != server.has_value()) return std::nullopt;
    if (provider) {
        // Only the app's own proxy can be configured: the identifier picks
        // nothing, it is checked.
        if (*provider != extensionIdentifier(Daemon::proxy, appBundleIdentifier)) return std::nullopt;
        // server is held to the same rule as a description: length, control characters and UTF-8.
        // Whether it names a reachable host is not examined.
        if (!isAcceptableText(*server)) return std::nullopt;
        command.settings.protocolConfiguration =
            netconfig::ProxyProtocolConfiguration{std::string(*provider), std::string(*server)};
    } else if (command.settings.enabled) {
        // An enabled proxy must say which proxy runs.
        return std::nullopt;
    }
    if (!readDescription(*options, command.settings.localizedDescription)) return std::nullopt;
    return command;
}

// Adds the text as it is, whatever its length or content; an unacceptable one is noticed only when
// the words are parsed.
void appendDescription(std::vector<std::string>& words, const std::optional<std::string>& description) {
    if (description) words.push_back("description=" + *description);
}

}  // namespace

// The visitor has one overload for each command, and std::visit does not compile if an alternative
// of AdminCommand has none, so a new command cannot be forgotten here.
std::vector<std::string> adminArguments(const AdminCommand& command) {
    struct Visitor {
        std::vector<std::string> operator()(const ActivateExtension& activate) const {
            return {"activate", activate.extension == Daemon::proxy ? "proxy" : "filter"};
        }
        std::vector<std::string> operator()(const SaveFilter& save) const {
            std::vector<std::string> words{"filter-save", "enabled=" + yesNo(save.settings.enabled)};
            // Left out when false, since the parser reads a missing install as false and the
            // command comes back the same.
            if (save.install) words.push_back("install=yes");
            // Both words come from one optional, so the pair is written whole or not at all. An
            // enabled filter without it still produces words, which parseFilterSave then refuses.
            if (const auto& provider = save.settings.providerConfiguration) {
                words.push_back("filter-sockets=" + yesNo(provider->filterSockets));
                words.push_back("filter-packets=" + yesNo(provider->filterPackets));
            }
            appendDescription(words, save.settings.localizedDescription);
            return words;
        }
        std::vector<std::string> operator()(const SaveProxy& save) const {
            std::vector<std::string> words{"proxy-save", "enabled=" + yesNo(save.settings.enabled)};
            if (save.install) words.push_back("install=yes");
            if (const auto& protocol = save.settings.protocolConfiguration) {
                words.push_back("provider=" + protocol->providerBundleIdentifier);
                words.push_back("server=" + protocol->serverAddress);
            }
            appendDescription(words, save.settings.localizedDescription);
            return words;
        }
        std::vector<std::string> operator()(const StartProxy&) const { return {"proxy-start"}; }
        std::vector<std::string> operator()(const StopProxy&) const { return {"proxy-stop"}; }
        std::vector<std::string> operator()(const RegisterNamer&) const { return {"namer-register"}; }
        std::vector<std::string> operator()(const UnregisterNamer&) const { return {"namer-unregister"}; }
        std::vector<std::string> operator()(const Uninstall&) const { return {"uninstall"}; }
    };
    return std::visit(Visitor{}, command);
}

// The first word picks the command and the rest are its arguments. Texts that end up in the
// command are copied into strings, so the result does not depend on words afterwards.
std::optional<AdminCommand> parseAdminArguments(std::span<const std::string_view> words,
                                                std::string_view appBundleIdentifier) {
    // Has to come before front() and subspan(1), neither of which is valid on an empty span.
    if (words.empty()) return std::nullopt;
    const std::string_view verb = words.front();
    const auto rest = words.subspan(1);

    if (verb == "activate") {
        if (rest.size() != 1) return std::nullopt;
        if (rest[0] == "filter") return ActivateExtension{Daemon::filter};
        if (rest[0] == "proxy") return ActivateExtension{Daemon::proxy};
        return std::nullopt;
    }
    if (verb == "filter-save") return parseFilterSave(rest);
    if (verb == "proxy-save") return parseProxySave(rest, appBundleIdentifier);
    // The verbs below take no arguments, so "proxy-stop now" is refused here. The verbs that do
    // take some must be handled above this line.
    if (!rest.empty()) return std::nullopt;
    if (verb == "proxy-start") return StartProxy{};
    if (verb == "proxy-stop") return StopProxy{};
    if (verb == "namer-register") return RegisterNamer{};
    if (verb == "namer-unregister") return UnregisterNamer{};
    if (verb == "uninstall") return Uninstall{};
    return std::nullopt;
}

// Written by hand and not derived from the parser, so a change to the vocabulary has to be
// repeated here. The view refers to a string literal and stays valid for the whole run.
std::string_view adminUsage() {
    return "usage:\n"
           "  brackenfold-admin activate filter|proxy\n"
           "  brackenfold-admin filter-save enabled=yes|no [install=yes|no] [filter-sockets=yes|no "
           "filter-packets=yes|no] [description=TEXT]\n"
           "  brackenfold-admin proxy-save enabled=yes|no [install=yes|no] [provider=IDENTIFIER server=TEXT] "
           "[description=TEXT]\n"
           "  brackenfold-admin proxy-start|proxy-stop|namer-register|namer-unregister|uninstall\n";
}

}  // namespace brackenfold::platform::privileged
