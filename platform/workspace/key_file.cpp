#include "platform/workspace/key_file.hpp"

#include <algorithm>

namespace brackenfold::platform::workspace {
namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool isKey(std::string_view key) {
    const auto bracket = key.find('[');
    const std::string_view name = key.substr(0, bracket);
    if (name.empty()) return false;
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
    if (!plain) return false;
    if (bracket == std::string_view::npos) return true;
    return key.size() > bracket + 2 && key.back() == ']' && key.find_first_of("[]", bracket + 1) == key.size() - 1;
}

}  // namespace

bool readKeyFile(std::string_view text, const std::function<bool(const KeyFileLine&)>& visit) {
    std::string_view group;
    bool inGroup = false;
    while (!text.empty()) {
        const auto end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::string_view content = trimmed(line);
        if (content.empty() || content.front() == '#') continue;
        if (content.front() == '[') {
            if (content.size() < 3 || content.back() != ']' || content.find_first_of("[]", 1) != content.size() - 1)
                return false;
            group = content.substr(1, content.size() - 2);
            inGroup = true;
            if (!visit({group, {}, {}})) return false;
            continue;
        }
        const auto equals = content.find('=');
        if (!inGroup || equals == std::string_view::npos) return false;
        const std::string_view key = trimmed(content.substr(0, equals));
        if (!isKey(key)) return false;
        if (!visit({group, key, trimmed(content.substr(equals + 1))})) return false;
    }
    return true;
}

}  // namespace brackenfold::platform::workspace
