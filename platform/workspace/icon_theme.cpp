/*
 * Finds the image file for an icon name at a pixel size by walking icon themes on disk. find()
 * cleans the name, then loads each theme's index with loadTheme() and searches its directories
 * with lookUp(), which asks fileIn() for actual files. Themes are tried from the desktop's own
 * through its ancestors to hicolor, and loose pixmaps come last. Nothing is cached here: each
 * search reads the index files again.
 */
#include "platform/workspace/icon_theme.hpp"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <set>

#include "platform/workspace/data_directories.hpp"
#include "platform/workspace/identity_name.hpp"
#include "platform/workspace/key_file.hpp"

namespace brackenfold::platform::workspace {
namespace {

constexpr std::string_view fallbackTheme = "hicolor";
// Order of preference within one directory: a PNG wins over an SVG of the same name beside it.
constexpr std::string_view extensions[] = {".png", ".svg", ".xpm"};
// An index lists a few hundred directories; anything far larger is not one.
constexpr std::size_t indexLimit = 1 << 20;
// Inheritance is a short chain; a longer one is a loop or a broken theme.
constexpr int inheritanceLimit = 8;

// Empty items are dropped, so "a,,b," gives a and b. Spaces are kept as part of an item.
std::vector<std::string> commaList(std::string_view list) {
    std::vector<std::string> items;
    while (!list.empty()) {
        const auto end = std::min(list.find(','), list.size());
        const auto item = list.substr(0, end);
        list.remove_prefix(std::min(end + 1, list.size()));
        if (!item.empty()) items.emplace_back(item);
    }
    return items;
}

// The whole text must be a non-negative int: "48" is read, while "48px", "-1", an empty text and a
// value too large for int give nullopt.
std::optional<int> number(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

}  // namespace

// Whether the directory serves this size exactly. With size 48 and threshold 2, a threshold
// directory takes 46 to 50, a fixed one only 48.
bool IconTheme::Directory::matches(int pixels) const {
    switch (kind) {
        case Kind::fixed: return pixels == size;
        case Kind::scalable: return minSize <= pixels && pixels <= maxSize;
        case Kind::threshold: return size - threshold <= pixels && pixels <= size + threshold;
    }
    return false;
}

// How many pixels the request lies outside the range that matches() accepts, 0 when inside. With
// size 48 and threshold 2, asking for 40 gives 46 - 40 = 6 and asking for 60 gives 60 - 48 - 2 =
// 10.
int IconTheme::Directory::distance(int pixels) const {
    switch (kind) {
        case Kind::fixed: return std::abs(size - pixels);
        case Kind::scalable:
            if (pixels < minSize) return minSize - pixels;
            return pixels > maxSize ? pixels - maxSize : 0;
        case Kind::threshold:
            if (pixels < size - threshold) return size - threshold - pixels;
            return pixels > size + threshold ? pixels - size - threshold : 0;
    }
    return std::numeric_limits<int>::max();
}

IconTheme::IconTheme(std::vector<std::filesystem::path> dataDirectories, std::string themeName)
    : themeName_(std::move(themeName)) {
    // The user's ~/.icons goes first and so wins over every data directory. A relative or unset
    // HOME adds nothing.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
        iconDirectories_.push_back(std::filesystem::path(home) / ".icons");
    for (const auto& directory : dataDirectories) {
        iconDirectories_.push_back(directory / "icons");
        pixmapDirectories_.push_back(directory / "pixmaps");
    }
}

std::optional<IconTheme::Theme> IconTheme::loadTheme(const std::string& name) const {
    // The name becomes a path component below, and it can come from another theme's Inherits line,
    // so it is checked before use.
    if (!isUsableIdentity(name)) return std::nullopt;
    // The first base directory with a readable index describes the theme; indexes of the same
    // theme further down are not merged in.
    for (const auto& base : iconDirectories_) {
        const auto text = readRegularFile(base / name / "index.theme", indexLimit);
        if (!text) continue;
        Theme theme{.name = name};
        std::vector<std::string> listed;
        std::vector<Directory> described;
        readKeyFile(*text, [&](const KeyFileLine& line) {
            if (line.key.empty()) {
                // Each group other than the main one starts a new entry, which the key lines after
                // it fill through described.back().
                if (line.group != "Icon Theme") described.push_back({.name = std::string(line.group)});
                return true;
            }
            if (line.group == "Icon Theme") {
                if (line.key == "Inherits") theme.parents = commaList(line.value);
                if (line.key == "Directories") listed = commaList(line.value);
                return true;
            }
            Directory& directory = described.back();
            // Parsed for every key, but a value that is no number leaves the numeric fields as
            // they were.
            const auto value = number(line.value);
            if (line.key == "Size" && value) directory.size = *value;
            else if (line.key == "MinSize" && value) directory.minSize = *value;
            else if (line.key == "MaxSize" && value) directory.maxSize = *value;
            else if (line.key == "Threshold" && value) directory.threshold = *value;
            // Only directories drawn at scale 1 serve a size in pixels.
            else if (line.key == "Scale" && value && *value != 1) directory.size = 0;
            else if (line.key == "Type") {
                if (line.value == "Fixed") directory.kind = Directory::Kind::fixed;
                else if (line.value == "Scalable") directory.kind = Directory::Kind::scalable;
            }
            return true;
        });
        // Joins the two halves of the index: the Directories key gives the order of search, the
        // groups give the sizes. A group that is not listed, or a listed name without a group, is
        // left out.
        for (const auto& listedName : listed) {
            // Taken by copy, so filling in the bounds and moving the entry out leave the described
            // list intact.
            for (auto directory : described) {
                if (directory.name != listedName || directory.size <= 0 || !isPlainRelativePath(listedName)) continue;
                // A bound of 0 counts as not given and falls back to the size: Size 48 with only
                // MaxSize 256 covers 48 to 256.
                if (directory.minSize == 0) directory.minSize = directory.size;
                if (directory.maxSize == 0) directory.maxSize = directory.size;
                theme.directories.push_back(std::move(directory));
                break;
            }
        }
        return theme;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> IconTheme::fileIn(const std::string& theme, const std::string& directory,
                                                       std::string_view name) const {
    // Searches every base directory, not just the one that held the index, so icons added to a
    // theme under ~/.icons are found. The base is the outer loop: an XPM in an earlier base wins
    // over a PNG in a later one.
    for (const auto& base : iconDirectories_) {
        for (const auto extension : extensions) {
            auto file = base / theme / directory / (std::string(name) + std::string(extension));
            if (isRegularFile(file)) return file;
        }
    }
    return std::nullopt;
}

// First pass takes the first listed directory that matches the size and holds the icon. Only when
// none does is the nearest size chosen.
std::optional<std::filesystem::path> IconTheme::lookUp(const Theme& theme, std::string_view name, int pixels) const {
    for (const auto& directory : theme.directories) {
        if (!directory.matches(pixels)) continue;
        if (auto file = fileIn(theme.name, directory.name, name)) return file;
    }
    std::optional<std::filesystem::path> closest;
    int best = std::numeric_limits<int>::max();
    for (const auto& directory : theme.directories) {
        const int distance = directory.distance(pixels);
        // Compared before touching the disk, so directories that cannot improve the result cost no
        // file checks. On a tie the directory listed first stays.
        if (distance >= best) continue;
        if (auto file = fileIn(theme.name, directory.name, name)) {
            closest = std::move(file);
            best = distance;
        }
    }
    return closest;
}

std::optional<std::filesystem::path> IconTheme::find(std::string_view icon, int pixels) const {
    // An absolute path names the file itself: the size is ignored and no theme is searched if it
    // is missing.
    if (icon.starts_with('/')) {
        const std::filesystem::path file(icon);
        if (isRegularFile(file)) return file;
        return std::nullopt;
    }
    if (!isUsableIdentity(icon)) return std::nullopt;
    for (const auto extension : extensions) {
        if (icon.ends_with(extension)) {
            // Drops one known extension, so "editor.png" may also be served by editor.svg. A name
            // that was nothing but an extension ends up empty and is refused.
            icon.remove_suffix(extension.size());
            break;
        }
    }
    if (icon.empty()) return std::nullopt;

    // The desktop's theme and its ancestors, breadth first, then hicolor.
    std::vector<std::string> order;
    if (!themeName_.empty()) order.push_back(themeName_);
    std::set<std::string> visited;
    // The queue grows while it is walked. The limit counts queue positions, repeats included, so
    // at most eight names are considered before hicolor.
    for (std::size_t next = 0; next < order.size() && next < inheritanceLimit; ++next) {
        // Themes may inherit from each other in a circle or share a parent; each is searched once.
        if (!visited.insert(order[next]).second) continue;
        const auto theme = loadTheme(order[next]);
        if (!theme) continue;
        if (auto file = lookUp(*theme, icon, pixels)) return file;
        // hicolor is kept out of the queue so that it cannot come before another ancestor; it gets
        // its turn after the loop.
        for (const auto& parent : theme->parents)
            if (parent != fallbackTheme) order.push_back(parent);
    }
    if (const auto hicolor = loadTheme(std::string(fallbackTheme))) {
        if (auto file = lookUp(*hicolor, icon, pixels)) return file;
    }
    // Pixmaps belong to no theme and carry no size, so the requested size plays no part here.
    for (const auto& directory : pixmapDirectories_) {
        for (const auto extension : extensions) {
            auto file = directory / (std::string(icon) + std::string(extension));
            if (isRegularFile(file)) return file;
        }
    }
    return std::nullopt;
}

}  // namespace brackenfold::platform::workspace
