#pragma once

// The desktop's knowledge of installed applications: where the application
// behind an identity is installed (its desktop entry) and the image file of
// an icon the entry names. An identity is the code identity of a program
// (a sandbox application id, a Debian package identifier), which is outside
// input here: every implementation refuses one that could name a file
// outside the directory it is looked up in.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brackenfold::platform::workspace {

// The icon theme's generic icon for executables: what a program without an
// icon of its own is drawn with, and so no icon of its own.
inline constexpr std::string_view genericExecutableIconName = "application-x-executable";

struct InstalledApplication {
    // The desktop entry read, e.g. ".../applications/org.example.App.desktop".
    std::filesystem::path entryFile;
    // Its Icon key: an icon theme name or an absolute path; empty when none.
    std::string icon;
    // Its Name key; empty when none.
    std::string name;
    friend bool operator==(const InstalledApplication&, const InstalledApplication&) = default;
};

class Workspace {
public:
    virtual ~Workspace() = default;

    // The application installed under `identity`; absent when none is, and
    // for an identity refused as a file name. Slow (reads files); any thread.
    virtual std::optional<InstalledApplication> applicationFor(std::string_view identity) const = 0;

    // The image file of `icon` (as an entry's Icon key names it) best suited
    // to `pixels` square; absent when no theme has it. Slow; any thread.
    virtual std::optional<std::filesystem::path> iconFile(std::string_view icon, int pixels) const = 0;

    // The file name of the program a Debian package identifier with its
    // program names, as the package installed it ("python3.11" for
    // "org.debian.python3_11-minimal.python3_11"); absent for any other
    // identity, and when the package holds no such file or two that the
    // identifier cannot tell apart. Slow (reads the package's file list);
    // any thread.
    virtual std::optional<std::string> programFileName(std::string_view identity) const = 0;
};

}  // namespace brackenfold::platform::workspace
