#include "platform/workspace/linux_workspace.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "core/capture/testing/scratch_dir.hpp"
#include "platform/linux_code_identity/test_support.hpp"
#include "platform/workspace/data_directories.hpp"

namespace brackenfold::platform::workspace {
namespace {

namespace fs = std::filesystem;

// A temporary directory the test writes files into.
class TemporaryDirectory {
public:
    const fs::path& root() const { return scratch_.path(); }
    fs::path write(const fs::path& relative, const std::string& text) const {
        const auto path = root() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

private:
    nerit::capture::testing::ScratchDir scratch_;
};

std::string entry(const std::string& exec, const std::string& icon, const std::string& extra = "") {
    return "[Desktop Entry]\nType=Application\nName=Fixture\nExec=" + exec + "\nIcon=" + icon + "\n" + extra;
}

// A user's data directory above a system one, and a package database.
class LinuxWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        system_.write("applications/org.example.Paint.desktop", entry("paint %U", "org.example.Paint"));
        system_.write("applications/org.example.Helper.desktop",
                      entry("helper", "org.example.Helper", "NoDisplay=true\n"));
        system_.write("applications/org.example.Gone.desktop", entry("gone", "gone"));
        user_.write("applications/org.example.Gone.desktop", "[Desktop Entry]\nType=Application\nHidden=true\n");
        system_.write("applications/org.example.Link.desktop", "[Desktop Entry]\nType=Link\nIcon=link\n");
        system_.write("applications/org.example.Broken.desktop", "[Desktop Entry]\nIcon=a\nIcon=b\n");
        system_.write("applications/.hidden.desktop", entry("hidden", "hidden"));

        // snapd names the entries of a snap's apps "<snap>_<app>.desktop".
        system_.write("applications/spotify_spotify.desktop", entry("/snap/bin/spotify %U", "/snap/spotify/icon.png"));
        system_.write("applications/toolbox_cli.desktop", entry("/snap/bin/toolbox.cli", "toolbox"));
        system_.write("applications/toolbox_zeta.desktop", entry("/snap/bin/toolbox.zeta", "zeta"));

        // One package, two entries: only one runs the viewer.
        packages_.write("editor.list",
                        "/.\n/usr\n/usr/bin/editor\n/usr/lib/editor/viewer\n/usr/share/applications\n"
                        "/usr/share/applications/editor.desktop\n/usr/share/applications/editor-viewer.desktop\n");
        system_.write("applications/editor.desktop", entry("editor %F", "editor"));
        system_.write("applications/editor-viewer.desktop",
                      entry("\"/usr/lib/editor/viewer\" --read-only %U", "editor-viewer"));
        // A package whose name is changed in its identifier, for another architecture.
        packages_.write("python3.11:amd64.list", "/usr/share/applications/python3.11.desktop\n");
        system_.write("applications/python3.11.desktop", entry("python3.11", "python"));
        // A package whose entries all hide from menus and run other programs.
        packages_.write("daemon-kit.list",
                        "/usr/share/applications/daemon-kit-a.desktop\n/usr/share/applications/../../x.desktop\n");
        system_.write("applications/daemon-kit-a.desktop", entry("kit-a", "kit-a", "NoDisplay=true\n"));
        // Programs whose file names the identifier keeps only with "_".
        packages_.write("python3.11-minimal:amd64.list", "/.\n/usr\n/usr/bin\n/usr/bin/python3.11\n");
        packages_.write("netcat-openbsd.list", "/bin/nc.openbsd\n/usr/share/man/man1/nc_openbsd.1.gz\n");
        packages_.write("twins.list", "/usr/bin/run.me\n/usr/bin/run me\n");
    }

    LinuxWorkspace workspace() const {
        return LinuxWorkspace({user_.root(), system_.root()}, "", linux_code_identity::PackageDatabase(packages_.root()));
    }
    std::optional<fs::path> entryFor(std::string_view identity) const {
        const auto found = workspace().applicationFor(identity);
        if (!found) return std::nullopt;
        return found->entryFile.lexically_relative(system_.root() / "applications");
    }

    TemporaryDirectory user_;
    TemporaryDirectory system_;
    linux_code_identity::testing::FakePackageDatabase packages_;
};

TEST_F(LinuxWorkspaceTest, FindsTheEntryOfEachKindOfIdentity) {
    const struct {
        std::string identity;
        std::optional<fs::path> entry;
    } cases[] = {
        // A Flatpak id is its entry's name.
        {"org.example.Paint", "org.example.Paint.desktop"},
        // Hidden from menus, but installed: its icon counts.
        {"org.example.Helper", "org.example.Helper.desktop"},
        {"org.example.Absent", std::nullopt},
        // The user's Hidden copy removes the system's entry.
        {"org.example.Gone", std::nullopt},
        // Not an application, or not well formed.
        {"org.example.Link", std::nullopt},
        {"org.example.Broken", std::nullopt},
        // Snaps: the app named, the snap's main app, else its first entry.
        {"io.snapcraft.spotify.spotify", "spotify_spotify.desktop"},
        {"io.snapcraft.spotify", "spotify_spotify.desktop"},
        {"io.snapcraft.toolbox", "toolbox_cli.desktop"},
        {"io.snapcraft.toolbox.zeta", "toolbox_zeta.desktop"},
        {"io.snapcraft.toolbox.absent", std::nullopt},
        {"io.snapcraft.lxd.hook.configure", std::nullopt},
        {"io.snapcraft.Upper", std::nullopt},
        // A package: the entry whose Exec runs the program.
        {"org.debian.editor.viewer", "editor-viewer.desktop"},
        {"org.debian.editor.editor", "editor.desktop"},
        {"org.debian.editor.other", std::nullopt},
        // Its family root: the entry running a program named like the package.
        {"org.debian.editor", "editor.desktop"},
        {"org.debian.python3_11.python3_11", "python3.11.desktop"},
        {"org.debian.python3_11", "python3.11.desktop"},
        {"org.debian.daemon-kit.kit-a", "daemon-kit-a.desktop"},
        // No program named like the package, nothing shown in menus: none.
        {"org.debian.daemon-kit", std::nullopt},
        {"org.debian.unknown.tool", std::nullopt},
        // Refused before they become file names.
        {".hidden", std::nullopt},
        {"local./opt/tool.tool", std::nullopt},
        {"../applications/org.example.Paint", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [identity, expected] : cases) EXPECT_EQ(entryFor(identity), expected) << identity;
}

// A package identifier keeps a file name only with every character but
// letters, digits, "+" and "-" replaced by "_"; the package's file list
// gives the name back.
TEST_F(LinuxWorkspaceTest, GivesTheFileNameAProgramWasInstalledUnder) {
    const struct {
        const char* identity;
        std::optional<std::string> fileName;
        const char* why;
    } cases[] = {
        {"org.debian.python3_11-minimal.python3_11", "python3.11", "the package's dots and the program's"},
        {"org.debian.netcat-openbsd.nc_openbsd", "nc.openbsd", "a manual page's name does not make it a program"},
        {"org.debian.editor.viewer", "viewer", "nothing was replaced"},
        {"org.debian.twins.run_me", std::nullopt, "two files the identifier cannot tell apart"},
        {"org.debian.editor.absent", std::nullopt, "the package holds no such file"},
        {"org.debian.python3_11-minimal", std::nullopt, "a family root names no program"},
        {"org.example.Paint", std::nullopt, "not a package identifier"},
    };
    for (const auto& c : cases) EXPECT_EQ(workspace().programFileName(c.identity), c.fileName) << c.why;
}

TEST_F(LinuxWorkspaceTest, GivesTheIconKeyOfTheEntry) {
    const auto paint = workspace().applicationFor("org.example.Paint");
    ASSERT_TRUE(paint);
    EXPECT_EQ(paint->icon, "org.example.Paint");
    EXPECT_EQ(paint->name, "Fixture");
    const auto spotify = workspace().applicationFor("io.snapcraft.spotify");
    ASSERT_TRUE(spotify);
    EXPECT_EQ(spotify->icon, "/snap/spotify/icon.png");
}

TEST_F(LinuxWorkspaceTest, AFifoInPlaceOfAnEntryIsNotWaitedOn) {
    ASSERT_EQ(::mkfifo((system_.root() / "applications/org.example.Pipe.desktop").c_str(), 0600), 0);
    EXPECT_EQ(workspace().applicationFor("org.example.Pipe"), std::nullopt);
}

// Icon themes: "Fancy" inherits "Base"; hicolor holds what applications
// install; pixmaps come last.
class IconLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        data_.write("icons/Fancy/index.theme",
                    "[Icon Theme]\nName=Fancy\nInherits=Base\nDirectories=32x32/apps\n\n"
                    "[32x32/apps]\nSize=32\nType=Fixed\n");
        data_.write("icons/Base/index.theme",
                    "[Icon Theme]\nInherits=hicolor\nDirectories=scalable/apps,16x16/apps\n"
                    "[scalable/apps]\nSize=64\nMinSize=16\nMaxSize=512\nType=Scalable\n"
                    "[16x16/apps]\nSize=16\nType=Fixed\n");
        data_.write("icons/hicolor/index.theme",
                    "[Icon Theme]\nDirectories=16x16/apps,48x48/apps,128x128/apps,48x48@2/apps,../../escape\n"
                    "[16x16/apps]\nSize=16\n[48x48/apps]\nSize=48\n[128x128/apps]\nSize=128\n"
                    "[48x48@2/apps]\nSize=48\nScale=2\n[../../escape]\nSize=64\n");
        data_.write("icons/Fancy/32x32/apps/themed.png", "png");
        data_.write("icons/Base/scalable/apps/inherited.svg", "svg");
        data_.write("icons/Base/16x16/apps/tiny.png", "png");
        data_.write("icons/hicolor/16x16/apps/sized.png", "png");
        data_.write("icons/hicolor/48x48/apps/sized.png", "png");
        data_.write("icons/hicolor/128x128/apps/sized.png", "png");
        data_.write("icons/hicolor/48x48@2/apps/scaled.png", "png");
        data_.write("icons/hicolor/16x16/apps/tiny.png", "png");
        data_.write("pixmaps/loose.xpm", "xpm");
        data_.write("escape.png", "png");
        absolute_ = data_.write("elsewhere/icon.png", "png");
    }

    std::optional<fs::path> find(std::string_view icon, int pixels, std::string theme = "Fancy") const {
        const IconTheme themes({data_.root()}, std::move(theme));
        const auto file = themes.find(icon, pixels);
        if (!file) return std::nullopt;
        return file->lexically_relative(data_.root());
    }

    TemporaryDirectory data_;
    fs::path absolute_;
};

TEST_F(IconLookupTest, FollowsTheThemeRules) {
    const struct {
        std::string icon;
        int pixels;
        std::optional<fs::path> file;
    } cases[] = {
        {"themed", 64, "icons/Fancy/32x32/apps/themed.png"},
        // Through inheritance; a scalable directory serves any size in range.
        {"inherited", 64, "icons/Base/scalable/apps/inherited.svg"},
        // The closest size when none matches: 48 for 64, 128 for 100.
        {"sized", 64, "icons/hicolor/48x48/apps/sized.png"},
        {"sized", 100, "icons/hicolor/128x128/apps/sized.png"},
        {"sized", 16, "icons/hicolor/16x16/apps/sized.png"},
        // The theme's icon wins over hicolor's, however close hicolor's is.
        {"tiny", 64, "icons/Base/16x16/apps/tiny.png"},
        // A directory drawn at another scale serves no size in pixels.
        {"scaled", 96, std::nullopt},
        {"loose", 64, "pixmaps/loose.xpm"},
        {"loose.xpm", 64, "pixmaps/loose.xpm"},
        {"sized.png", 64, "icons/hicolor/48x48/apps/sized.png"},
        {"elsewhere/icon", 64, std::nullopt},
        {"../escape", 64, std::nullopt},
        {"escape", 64, std::nullopt},
        {"", 64, std::nullopt},
    };
    for (const auto& [icon, pixels, file] : cases) EXPECT_EQ(find(icon, pixels), file) << icon << " " << pixels;
    EXPECT_EQ(find(absolute_.string(), 64), fs::path("elsewhere/icon.png"));
    EXPECT_EQ(find("sized", 64, ""), fs::path("icons/hicolor/48x48/apps/sized.png"));
    EXPECT_EQ(find("themed", 64, "../Fancy"), std::nullopt);
}

// Sets an environment variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value == nullptr ? ::unsetenv(name) : ::setenv(name, value, 1);
    }
    ~ScopedVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(XdgDataDirectories, UserFirstThenSystemAbsoluteOnly) {
    const ScopedVariable home("XDG_DATA_HOME", "/home/u/.data");
    {
        const ScopedVariable dirs("XDG_DATA_DIRS", "/opt/share:relative/share::/usr/share");
        EXPECT_EQ(xdgDataDirectories(), (std::vector<fs::path>{"/home/u/.data", "/opt/share", "/usr/share"}));
    }
    const ScopedVariable dirs("XDG_DATA_DIRS", nullptr);
    EXPECT_EQ(xdgDataDirectories(), (std::vector<fs::path>{"/home/u/.data", "/usr/local/share", "/usr/share"}));
}

TEST_F(LinuxWorkspaceTest, TheSystemWorkspaceReadsTheDataDirectoriesOfTheEnvironment) {
    const ScopedVariable home("XDG_DATA_HOME", user_.root().c_str());
    const ScopedVariable dirs("XDG_DATA_DIRS", system_.root().c_str());
    const auto workspace = systemWorkspace("");
    EXPECT_TRUE(workspace.applicationFor("org.example.Paint"));
    EXPECT_FALSE(workspace.applicationFor("org.example.Gone"));
}

}  // namespace
}  // namespace brackenfold::platform::workspace
