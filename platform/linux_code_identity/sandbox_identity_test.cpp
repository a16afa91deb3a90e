/*
 * Feeds the two id parsers tables of well-formed and malformed sandbox texts and compares the
 * whole result, so a refusal must be an absent id and not an empty one.
 */
#include "platform/linux_code_identity/sandbox_identity.hpp"

#include <gtest/gtest.h>

namespace brackenfold::platform::linux_code_identity {
namespace {

TEST(FlatpakApplicationId, IsTheNameOfTheApplicationGroup) {
    // The second case puts a well-formed name in another group first and surrounds the right one
    // with blanks and a carriage return; the third has a name in the wrong group alone. The 300
    // letters exceed the limit of 255 although the id's shape is otherwise right.
    const struct {
        std::string info;
        std::optional<std::string> id;
    } cases[] = {
        {"[Application]\nname=org.mozilla.firefox\nruntime=runtime/org.freedesktop.Platform/x86_64/23.08\n",
         "org.mozilla.firefox"},
        {"[Instance]\nname=wrong.group.here\n[Application]\n name = org.gnome.Maps \r\n", "org.gnome.Maps"},
        {"[Application]\nruntime=x\n\n[Instance]\nname=org.example.Other\n", std::nullopt},
        {"[Application]\nname=com.example\n", "com.example"},
        {"[Application]\nname=Single\n", std::nullopt},
        {"[Application]\nname=org..double\n", std::nullopt},
        {"[Application]\nname=org.example.trailing.\n", std::nullopt},
        {"[Application]\nname=org.example.with space\n", std::nullopt},
        {"[Application]\nname=org.example.<script>\n", std::nullopt},
        {"[Application]\nname=" + std::string(300, 'a') + ".b.c\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [info, id] : cases) EXPECT_EQ(flatpakApplicationId(info), id) << info;
}

TEST(SnapApplicationId, ComesFromSnapdsAppArmorLabel) {
    // The explicit length 13 keeps the NUL after the 12 characters of "snap.vlc.vlc" in the
    // string. "snap.firefox" fails for having one component after the prefix, and "fire_fox"
    // because the underscore allowed in Flatpak ids is not allowed here.
    const struct {
        std::string label;
        std::optional<std::string> id;
    } cases[] = {
        {"snap.firefox.firefox (enforce)\n", "io.snapcraft.firefox.firefox"},
        {"snap.lxd.hook.configure (enforce)", "io.snapcraft.lxd.hook.configure"},
        {"snap.spotify.spotify (complain)", "io.snapcraft.spotify.spotify"},
        {std::string("snap.vlc.vlc\0", 13), "io.snapcraft.vlc.vlc"},
        {"unconfined\n", std::nullopt},
        {"snap-update-ns.firefox (enforce)", std::nullopt},
        {"snap.firefox (enforce)", std::nullopt},
        {"snap..firefox (enforce)", std::nullopt},
        {"snap.fire_fox.app (enforce)", std::nullopt},
        {"/usr/bin/man (enforce)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [label, id] : cases) EXPECT_EQ(snapApplicationId(label), id) << label;
}

}  // namespace
}  // namespace brackenfold::platform::linux_code_identity
