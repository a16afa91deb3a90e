#include "app/services/live/program_name.hpp"

#include <vector>

#include "app/services/live/app_icon_identity.hpp"

namespace brackenfold::app {
namespace {

constexpr std::string_view snapPrefix = "io.snapcraft.";
constexpr std::string_view debianPrefix = "org.debian.";
constexpr std::string_view localPrefix = "local.";

std::vector<std::string_view> piecesOf(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        pieces.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return pieces;
        start = dot + 1;
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Debian package names are lower-case letters, digits, "+", "-" and ".",
// and of these only the dot is replaced in an identifier.
std::string packageName(std::string_view component) {
    std::string name(component);
    for (char& c : name) {
        if (c == '_') c = '.';
    }
    return name;
}

// The name an identifier carries, before any desktop entry.
std::string nameInIdentifier(std::string_view identifier, const KnownProgramNames& known) {
    const auto pieces = piecesOf(identifier);
    switch (identityKind(identifier)) {
        case IdentityKind::filePath:
            // "local.<directory>.<file>": the directory keeps its own dots escaped.
            return pieces.size() >= 3 ? unescapedPart(pieces[2]) : std::string();
        case IdentityKind::debianPackage:
            // The package of a family root "org.debian.<package>".
            if (pieces.size() == 3) return packageName(pieces[2]);
            // The program's file as the package installed it, once known.
            if (auto file = known.fileName(std::string(identifier)); file && !file->empty()) return *file;
            return std::string(pieces.back());
        case IdentityKind::snap:
            // "<snap>.<app>" or "<snap>.hook.<hook>": the application, or the
            // Snap itself for its root and its hooks.
            if (pieces.size() == 4) return std::string(pieces[3]);
            return std::string(pieces[2]);
        case IdentityKind::flatpak:
        case IdentityKind::none:
            break;
    }
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
        if (!piece->empty()) return std::string(*piece);
    }
    return {};
}

}  // namespace

IdentityKind identityKind(std::string_view identifier) {
    if (identifier.empty()) return IdentityKind::none;
    const auto pieces = piecesOf(identifier);
    if (identifier.starts_with(localPrefix) && pieces.size() == 3 && pieces[1].find('/') != std::string_view::npos) {
        return IdentityKind::filePath;
    }
    if (identifier.starts_with(debianPrefix) && pieces.size() >= 3 && pieces.size() <= 4 && !pieces.back().empty()) {
        return IdentityKind::debianPackage;
    }
    if (identifier.starts_with(snapPrefix) && pieces.size() >= 3 && !pieces[2].empty()) return IdentityKind::snap;
    return IdentityKind::flatpak;
}

std::string_view identityKindLabel(IdentityKind kind) {
    switch (kind) {
        case IdentityKind::flatpak: return "Flatpak app";
        case IdentityKind::snap: return "Snap app";
        case IdentityKind::debianPackage: return "Debian package";
        case IdentityKind::filePath: return "File path";
        case IdentityKind::none: break;
    }
    return "No identity";
}

std::string unescapedPart(std::string_view part) {
    std::string text;
    text.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part[i] == '%' && i + 2 < part.size() && hexValue(part[i + 1]) >= 0 && hexValue(part[i + 2]) >= 0) {
            text += static_cast<char>(hexValue(part[i + 1]) * 16 + hexValue(part[i + 2]));
            i += 2;
        } else {
            text += part[i];
        }
    }
    return text;
}

std::string programName(std::string_view identifier, std::string_view processName, const KnownProgramNames& known) {
    // A process the filter could not identify is named only by what it
    // calls itself, which no escape was applied to.
    if (identifier.empty()) return std::string(processName);
    if (auto name = known.desktopName(AppIconIdentity::familyRoot(identifier)); name && !name->empty()) return *name;
    std::string name = nameInIdentifier(identifier, known);
    return name.empty() ? std::string(processName) : name;
}

int programTintIndex(std::string_view identifier, std::string_view shownName, int paletteCount) {
    return AppIconIdentity::colorIndex(identifier.empty() ? shownName : AppIconIdentity::familyRoot(identifier),
                                       paletteCount);
}

}  // namespace brackenfold::app
