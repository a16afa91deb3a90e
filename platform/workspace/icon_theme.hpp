#pragma once

// Icon lookup as the freedesktop icon theme rules lay it out: a theme's
// index names its directories and their sizes; a name is looked up in the
// theme, then in the themes it inherits, then in "hicolor", where
// applications install their icons, and last among the loose pixmaps. Done
// with our own reader so that lookups may run on any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackenfold::platform::workspace {

class IconTheme {
public:
    // `dataDirectories` as xdgDataDirectories() gives them; `themeName` is the
    // desktop's theme, empty when it is not known.
    IconTheme(std::vector<std::filesystem::path> dataDirectories, std::string themeName);

    // The file for an Icon key: an absolute path stands for itself, a name
    // is looked up; absent for a relative path and for a name with "/" or a
    // leading ".". A name with a ".png", ".svg" or ".xpm" ending is looked
    // up without it, as desktops do.
    std::optional<std::filesystem::path> find(std::string_view icon, int pixels) const;

private:
    struct Directory {
        std::string name;
        int size = 0;
        int minSize = 0;
        int maxSize = 0;
        int threshold = 2;
        enum class Kind { fixed, scalable, threshold } kind = Kind::threshold;
        bool matches(int pixels) const;
        int distance(int pixels) const;
    };
    struct Theme {
        std::string name;
        std::vector<std::string> parents;
        std::vector<Directory> directories;
    };

    std::optional<Theme> loadTheme(const std::string& name) const;
    std::optional<std::filesystem::path> lookUp(const Theme& theme, std::string_view name, int pixels) const;
    std::optional<std::filesystem::path> fileIn(const std::string& theme, const std::string& directory,
                                                std::string_view name) const;

    std::vector<std::filesystem::path> iconDirectories_;
    std::vector<std::filesystem::path> pixmapDirectories_;
    std::string themeName_;
};

}  // namespace brackenfold::platform::workspace
