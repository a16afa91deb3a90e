/*
 * Derives an icon lookup name and a palette slot from the identity text alone, with no state kept
 * between calls.
 */
#include "app/services/live/app_icon_identity.hpp"

#include <cstdint>
#include <vector>

namespace brackenfold::app {

std::string AppIconIdentity::familyRoot(std::string_view identity) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Four pieces settle the matter, so scanning stops there: com.example.app.helper.gpu is cut to
    // com.example.app, while com.example.app stays whole.
    while (start <= identity.size() && pieces.size() < 4) {
        const std::size_t dot = identity.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? identity.size() : dot;
        if (end > start) pieces.push_back(identity.substr(start, end - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (pieces.size() < 4) return std::string(identity);
    return std::string(pieces[0]) + "." + std::string(pieces[1]) + "." + std::string(pieces[2]);
}

int AppIconIdentity::colorIndex(std::string_view identity, int paletteCount) {
    if (paletteCount < 1) return 0;
    std::uint32_t hash = 5381;
    // Unsigned arithmetic wraps on overflow, and the cast keeps bytes above 127 alike where char
    // is signed.
    for (const char c : identity) hash = hash * 33u + static_cast<unsigned char>(c);
    return static_cast<int>(hash % static_cast<std::uint32_t>(paletteCount));
}

}  // namespace brackenfold::app
