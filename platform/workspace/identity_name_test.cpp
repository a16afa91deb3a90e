#include "platform/workspace/identity_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brackenfold::platform::workspace {
namespace {

TEST(UsableIdentity, RefusesWhatCouldLeaveItsDirectory) {
    const struct {
        std::string identity;
        bool usable;
    } cases[] = {
        {"org.example.App", true},
        {"org.debian.firefox-esr.firefox-esr", true},
        {"io.snapcraft.spotify", true},
        {"App-with.ünïcode", true},
        {"", false},
        // A path: it would reach another directory.
        {"local./usr/bin.tool", false},
        {"org.example/../../etc", false},
        // A leading dot: "..", "." and hidden files.
        {"..", false},
        {".desktop", false},
        {".config.app", false},
        // Control characters, NUL included: truncation and log forgery.
        {std::string("org.example\0.App", 16), false},
        {"org.example.App\n", false},
        {"org.\texample", false},
        {"org.example\x7f", false},
        // A dot inside is no leading dot.
        {"org..example", true},
    };
    for (const auto& [identity, usable] : cases) EXPECT_EQ(isUsableIdentity(identity), usable) << identity;
}

TEST(PlainRelativePath, StaysBelowItsDirectory) {
    EXPECT_TRUE(isPlainRelativePath("kde4/editor.desktop"));
    EXPECT_TRUE(isPlainRelativePath("48x48/apps"));
    EXPECT_FALSE(isPlainRelativePath("/usr/share/applications/x.desktop"));
    EXPECT_FALSE(isPlainRelativePath("../x.desktop"));
    EXPECT_FALSE(isPlainRelativePath("a/../../x"));
    EXPECT_FALSE(isPlainRelativePath("a//b"));
    EXPECT_FALSE(isPlainRelativePath(""));
}

}  // namespace
}  // namespace brackenfold::platform::workspace
