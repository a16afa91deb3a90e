/*
 * Checks resource lookup against real directories and the version values against the build's
 * constants. The fixture makes two roots under one fresh directory, and each test creates the
 * files it needs, so the returned path shows which root answered. InstalledBundleInfo gets
 * explicit roots here, so these lookups do not depend on the environment.
 */
#include "platform/bundle/bundle_info.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/bundle/fixed_bundle_info.hpp"
#include "platform/bundle/installed_bundle_info.hpp"
#include "platform/bundle/version.hpp"

namespace brackenfold::platform::bundle {
namespace {

namespace fs = std::filesystem;

class ResourceRoots : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "bundle-test-XXXXXX").string();
        // mkdtemp replaces the X's inside the string itself, so from here on pattern holds the
        // path of the new directory.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        first_ = fs::path(pattern) / "first";
        second_ = fs::path(pattern) / "second";
        fs::create_directories(first_ / "geoip");
        fs::create_directories(second_ / "geoip");
        fs::create_directories(second_ / "legal");
    }
    // Both roots are children of the directory from mkdtemp, so removing their parent removes
    // everything.
    void TearDown() override { fs::remove_all(first_.parent_path()); }

    static void touch(const fs::path& path) { std::ofstream(path) << "x"; }

    fs::path first_;
    fs::path second_;
};

TEST_F(ResourceRoots, FirstRootHoldingTheFileWins) {
    touch(first_ / "geoip" / "dbip-country-lite.mmdb");
    touch(second_ / "geoip" / "dbip-country-lite.mmdb");
    touch(second_ / "legal" / "TERMS.md");
    const InstalledBundleInfo bundle({first_, second_});

    EXPECT_EQ(bundle.resource("dbip-country-lite", "mmdb", "geoip"), first_ / "geoip" / "dbip-country-lite.mmdb");
    EXPECT_EQ(bundle.resource("TERMS", "md", "legal"), second_ / "legal" / "TERMS.md");
    EXPECT_EQ(bundle.resource("PRIVACY", "md", "legal"), std::nullopt);
}

TEST_F(ResourceRoots, NamesNeverLeaveTheRoots) {
    touch(second_ / "secret.txt");
    // From this root, ../../second/secret.txt is the file just created. The lookup must therefore
    // fail on the form of the name and not because the file is missing.
    const InstalledBundleInfo bundle({first_ / "geoip"});

    EXPECT_EQ(bundle.resource("../../second/secret", "txt", ""), std::nullopt);
    EXPECT_EQ(bundle.resource("secret", "txt", ".."), std::nullopt);
    EXPECT_EQ(bundle.resource("geoip", "", ".."), std::nullopt);
}

TEST_F(ResourceRoots, DirectoriesAreNotResources) {
    const FixedBundleInfo bundle({.resourceRoot = second_});
    // An empty extension adds no dot, so this asks for "legal" itself, which exists but is a
    // directory.
    EXPECT_EQ(bundle.resource("legal", "", ""), std::nullopt);
}

TEST(InstalledBundleInfo, VersionComesFromTheBuild) {
    const auto& bundle = mainBundle();
    EXPECT_EQ(bundle.shortVersion(), std::string(build::shortVersion));
    EXPECT_EQ(bundle.buildVersion(), std::string(build::buildNumber));
    EXPECT_FALSE(bundle.shortVersion()->empty());
    EXPECT_EQ(bundle.bundleIdentifier(), std::string(build::appBundleIdentifier));
}

}  // namespace
}  // namespace brackenfold::platform::bundle
