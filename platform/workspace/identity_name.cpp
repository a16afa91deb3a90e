#include "platform/workspace/identity_name.hpp"

#include <algorithm>

namespace brackenfold::platform::workspace {

bool isUsableIdentity(std::string_view identity) {
    if (identity.empty() || identity.front() == '.') return false;
    return std::none_of(identity.begin(), identity.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || byte < 0x20 || byte == 0x7f;
    });
}

bool isPlainRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    while (!path.empty()) {
        const auto end = std::min(path.find('/'), path.size());
        if (!isUsableIdentity(path.substr(0, end))) return false;
        path.remove_prefix(std::min(end + 1, path.size()));
    }
    return true;
}

}  // namespace brackenfold::platform::workspace
