/*
 * Reads the small version file kept beside a service program and decides from the files on disk
 * whether a service is installed. Text is accepted only as a JSON object whose two version members
 * both pass the same strict check, so callers get two usable versions or nothing.
 */
#include "platform/privileged/daemon_version.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "platform/paths/directory.hpp"

namespace brackenfold::platform::privileged {
namespace {

// Two versions of at most 64 characters fit well within this bound on what is read.
constexpr std::size_t versionFileLimit = 4096;

bool isVersionText(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    for (const char c : text) {
        // Explicit ASCII ranges do not depend on the locale. Blanks, slashes and line breaks fall
        // outside them, so "../7" fails at its slash.
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                             c == '-' || c == '+' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

std::optional<std::string> versionMember(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    auto text = found->get<std::string>();
    if (!isVersionText(text)) return std::nullopt;
    return text;
}

bool isRegularFile(const std::filesystem::path& path) {
    // lstat does not follow links, so a symbolic link to a program or unit does not count as a
    // regular file.
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::optional<DaemonVersion> parseDaemonVersion(std::string_view text) {
    // Malformed text gives a discarded value instead of an exception, and the object check turns
    // it away.
    const auto document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    auto bundleVersion = versionMember(document, "bundleVersion");
    auto shortVersion = versionMember(document, "shortVersion");
    if (!bundleVersion || !shortVersion) return std::nullopt;
    return DaemonVersion{std::move(*bundleVersion), std::move(*shortVersion)};
}

std::optional<DaemonVersion> readDaemonVersion(const std::filesystem::path& directory, Daemon daemon) {
    const auto opened = paths::Directory::open(directory);
    if (!opened) return std::nullopt;
    const auto text = opened->readRegular(versionFileName(daemon), versionFileLimit);
    if (!text) return std::nullopt;
    return parseDaemonVersion(*text);
}

bool hasInstalledCopy(const Installation& installation, Daemon daemon) {
    // All three files are required, so a copy that is only partly in place counts as not
    // installed.
    return isRegularFile(installation.daemonsDirectory / programName(daemon)) &&
           readDaemonVersion(installation.daemonsDirectory, daemon).has_value() &&
           isRegularFile(installation.unitsDirectory / unitName(daemon));
}

}  // namespace brackenfold::platform::privileged
