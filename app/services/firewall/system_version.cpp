/*
 * Describes the running system in one line from the os-release text and the kernel release.
 * currentSystemVersion does the file reads and the uname call and passes plain text on.
 * describeSystem works on its arguments alone, cleaning the chosen value with unquoted.
 */
#include "app/services/firewall/system_version.hpp"

#include <sys/utsname.h>

#include <fstream>

namespace brackenfold::app {
namespace {

constexpr std::string_view prettyNameKey = "PRETTY_NAME=";

// The value of one os-release line: quotes removed, backslash escapes undone.
std::string unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept.
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        out.push_back(value[i]);
    }
    return out;
}

std::string readFile(const char* path) {
    // A file that cannot be opened gives no lines, so the caller sees an empty string and can try
    // another path.
    std::ifstream in(path);
    std::string text;
    for (std::string line; std::getline(in, line);) text += line + "\n";
    return text;
}

}  // namespace

std::string describeSystem(std::string_view osRelease, std::string_view kernelRelease) {
    std::string name = "Linux";
    std::size_t start = 0;
    while (start < osRelease.size()) {
        std::size_t end = osRelease.find('\n', start);
        if (end == std::string_view::npos) end = osRelease.size();
        const std::string_view line = osRelease.substr(start, end - start);
        if (line.starts_with(prettyNameKey)) {
            const std::string value = unquoted(line.substr(prettyNameKey.size()));
            // An empty value leaves the earlier name standing; of several filled ones the last
            // wins.
            if (!value.empty()) name = value;
        }
        start = end + 1;
    }
    if (kernelRelease.empty()) return name;
    return name + ", kernel " + std::string(kernelRelease);
}

std::string currentSystemVersion() {
    std::string osRelease = readFile("/etc/os-release");
    if (osRelease.empty()) osRelease = readFile("/usr/lib/os-release");
    struct utsname names {};
    const std::string kernel = ::uname(&names) == 0 ? std::string(names.release) : std::string();
    return describeSystem(osRelease, kernel);
}

}  // namespace brackenfold::app
