/*
 * Checks how the install kind is worked out and the exact wording of the advice. One temporary
 * data directory is read first as a package's and then, once it holds installed-files, as a source
 * install.
 */
#include "platform/bundle/install_kind.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/bundle/fixed_bundle_info.hpp"
#include "platform/bundle/version.hpp"

namespace brackenfold::platform::bundle {
namespace {

namespace fs = std::filesystem;

TEST(InstallKind, TheListScriptsInstallLeavesMarksASourceInstall) {
    std::string pattern = (fs::temp_directory_path() / "install-kind-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path data = pattern;
    fs::create_directories(data / "legal");
    // With TERMS.md present the lookup succeeds, so the package answer below comes from its path
    // lying outside the build tree and not from a missing file.
    std::ofstream(data / "legal" / "TERMS.md") << "# Terms\n";
    const FixedBundleInfo bundle({.resourceRoot = data});

    EXPECT_EQ(installKindOf(bundle), InstallKind::package) << "data under a prefix, no list: a package's";
    // The same bundle object sees the new file because each lookup goes to disk. Only the presence
    // of the list counts; its content is not read.
    std::ofstream(data / "installed-files") << "/usr/local/bin/Brackenfold\n";
    EXPECT_EQ(installKindOf(bundle), InstallKind::source);
    fs::remove_all(data);

    // Run from the build tree: its data is the build's.
    const FixedBundleInfo buildTree({.resourceRoot = fs::path(build::buildTreeDataDirectory)});
    // Checked only where the build tree's data already holds the terms.
    if (buildTree.resource("TERMS", "md", "legal")) {
        EXPECT_EQ(installKindOf(buildTree), InstallKind::source);
    }
}

TEST(InstallKind, AdviceNamesTheWayThatInstalledIt) {
    EXPECT_EQ(reinstallAdvice(InstallKind::package), "Reinstall Brackenfold from its package.");
    EXPECT_EQ(reinstallAdvice(InstallKind::source),
              "Install Brackenfold again: run scripts/install as an administrator from its source checkout.");
    EXPECT_EQ(updateSource(InstallKind::package), "your system’s package manager, with the system’s other updates");
    EXPECT_EQ(updateSource(InstallKind::source), "a new checkout of Brackenfold’s source, installed with scripts/install");
}

}  // namespace
}  // namespace brackenfold::platform::bundle
