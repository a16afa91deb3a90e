#include "platform/workspace/desktop_entry.hpp"

#include <set>

#include "platform/workspace/key_file.hpp"

namespace brackenfold::platform::workspace {
namespace {

// "\s", "\n", "\t", "\r" and "\\"; any other escape is left as it stands,
// since an Exec value carries its own quoting escapes through this level.
std::optional<std::string> unescaped(std::string_view value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            text += value[i];
            continue;
        }
        if (i + 1 == value.size()) return std::nullopt;
        switch (const char next = value[++i]) {
            case 's': text += ' '; break;
            case 'n': text += '\n'; break;
            case 't': text += '\t'; break;
            case 'r': text += '\r'; break;
            case '\\': text += '\\'; break;
            default: text += '\\'; text += next;
        }
    }
    return text;
}

std::optional<bool> boolean(std::string_view value) {
    if (value == "true") return true;
    if (value == "false") return false;
    return std::nullopt;
}

// The characters the format reserves: outside quotes they make the line
// mean something to a shell, so a strict reader refuses them there.
constexpr std::string_view reservedUnquoted = "\t\n\"'\\><~|&;$*?#()`";

bool isDroppedFieldCode(char code) {
    // The file and URL codes, the icon, name and location codes, and the
    // deprecated ones: none of them names the program.
    return std::string_view("fFuUickdDnNvm").find(code) != std::string_view::npos;
}

}  // namespace

std::optional<DesktopEntry> parseDesktopEntry(std::string_view text) {
    DesktopEntry entry;
    bool seenGroup = false;
    bool inEntryGroup = false;
    std::set<std::string, std::less<>> keys;
    const bool wellFormed = readKeyFile(text, [&](const KeyFileLine& line) {
        if (line.key.empty()) {
            // The entry's own group comes first and once; others may follow.
            if (seenGroup == (line.group == "Desktop Entry")) return false;
            inEntryGroup = !seenGroup;
            seenGroup = true;
            return true;
        }
        if (!inEntryGroup) return true;
        if (!keys.emplace(line.key).second) return false;
        const auto value = unescaped(line.value);
        if (!value) return false;
        if (line.key == "Type") entry.type = *value;
        else if (line.key == "Exec") entry.exec = *value;
        else if (line.key == "Icon") entry.icon = *value;
        else if (line.key == "Name") entry.name = *value;
        else if (line.key == "NoDisplay" || line.key == "Hidden") {
            const auto flag = boolean(*value);
            if (!flag) return false;
            (line.key == "Hidden" ? entry.hidden : entry.noDisplay) = *flag;
        }
        return true;
    });
    if (!wellFormed || !seenGroup) return std::nullopt;
    return entry;
}

std::optional<std::vector<std::string>> execArguments(std::string_view exec) {
    std::vector<std::string> arguments;
    std::string argument;
    bool started = false;
    const auto finish = [&] {
        if (started && !argument.empty()) arguments.push_back(std::move(argument));
        argument.clear();
        started = false;
    };
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == ' ') {
            finish();
        } else if (c == '"') {
            if (started) return std::nullopt;
            for (++i;; ++i) {
                if (i == exec.size()) return std::nullopt;
                if (exec[i] == '"') break;
                if (exec[i] == '\\') {
                    if (i + 1 == exec.size() || std::string_view("\"`$\\").find(exec[i + 1]) == std::string_view::npos)
                        return std::nullopt;
                    ++i;
                }
                argument += exec[i];
            }
            // A quoted argument still counts when it is empty.
            arguments.push_back(std::move(argument));
            argument.clear();
            started = false;
            if (i + 1 < exec.size() && exec[i + 1] != ' ') return std::nullopt;
        } else if (c == '%') {
            if (i + 1 == exec.size()) return std::nullopt;
            const char code = exec[++i];
            if (code == '%') {
                argument += '%';
                started = true;
            } else if (!isDroppedFieldCode(code)) {
                return std::nullopt;
            }
        } else if (reservedUnquoted.find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20) {
            return std::nullopt;
        } else {
            argument += c;
            started = true;
        }
    }
    finish();
    return arguments;
}

}  // namespace brackenfold::platform::workspace
