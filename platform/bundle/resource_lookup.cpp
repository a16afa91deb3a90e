/*
 * Turns a resource name into a path under the first root that holds it, checking the names before
 * touching the disk.
 */
#include "platform/bundle/resource_lookup.hpp"

#include <string>
#include <system_error>

namespace brackenfold::platform::bundle {
namespace {

bool isSingleComponent(std::string_view name) {
    // A NUL is refused because system calls would end the path there.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<std::filesystem::path> findResource(const std::vector<std::filesystem::path>& roots,
                                                  std::string_view name, std::string_view extension,
                                                  std::string_view subdirectory) {
    std::string fileName(name);
    if (!extension.empty()) fileName.append(".").append(extension);
    // Checks the joined name, since harmless parts can combine: an empty name with the extension
    // "." gives "..".
    if (!isSingleComponent(fileName)) return std::nullopt;
    if (!subdirectory.empty() && !isSingleComponent(subdirectory)) return std::nullopt;
    for (const auto& root : roots) {
        const auto candidate = subdirectory.empty() ? root / fileName : root / subdirectory / fileName;
        std::error_code error;
        // With the error_code overload, a missing or unreadable root counts as not found instead
        // of throwing.
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    return std::nullopt;
}

}  // namespace brackenfold::platform::bundle
