#include "platform/linux_code_identity/sandbox_identity.hpp"

#include <algorithm>
#include <cctype>

namespace brackenfold::platform::linux_code_identity {
namespace {

constexpr std::size_t longestId = 255;

std::string_view trimmed(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// Dot-separated, no empty component, only the characters `allowed` accepts.
template <class Allowed>
bool wellFormed(std::string_view id, std::size_t leastComponents, Allowed allowed) {
    if (id.empty() || id.size() > longestId) return false;
    std::size_t components = 1;
    char previous = '.';
    for (const char c : id) {
        if (c == '.') {
            if (previous == '.') return false;
            ++components;
        } else if (!allowed(c)) {
            return false;
        }
        previous = c;
    }
    return previous != '.' && components >= leastComponents;
}

bool asciiAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::optional<std::string> flatpakApplicationId(std::string_view flatpakInfo) {
    bool inApplication = false;
    while (!flatpakInfo.empty()) {
        const auto end = std::min(flatpakInfo.find('\n'), flatpakInfo.size());
        const std::string_view line = trimmed(flatpakInfo.substr(0, end));
        flatpakInfo.remove_prefix(std::min(end + 1, flatpakInfo.size()));
        if (line.starts_with('[')) {
            inApplication = line == "[Application]";
            continue;
        }
        if (!inApplication) continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != "name") continue;
        const std::string_view id = trimmed(line.substr(equals + 1));
        if (!wellFormed(id, 2, [](char c) { return asciiAlnum(c) || c == '_' || c == '-'; })) return std::nullopt;
        return std::string(id);
    }
    return std::nullopt;
}

std::optional<std::string> snapApplicationId(std::string_view appArmorLabel) {
    // The label may end in a line end or a NUL, and names its mode after it.
    std::string_view label = appArmorLabel.substr(0, std::min(appArmorLabel.find_first_of(" \n\0", 0, 3),
                                                              appArmorLabel.size()));
    constexpr std::string_view prefix = "snap.";
    if (!label.starts_with(prefix)) return std::nullopt;
    label.remove_prefix(prefix.size());
    if (!wellFormed(label, 2, [](char c) { return asciiAlnum(c) || c == '-'; })) return std::nullopt;
    return "io.snapcraft." + std::string(label);
}

}  // namespace brackenfold::platform::linux_code_identity
