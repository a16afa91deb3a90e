/*
 * Checks how an identifier, a process name and remembered lookups combine into a program's kind,
 * shown name and tint index. The naming cases share one locally filled KnownProgramNames, handed
 * over explicitly so that the shared default instance plays no part. Escape decoding and tinting
 * are then checked on their own.
 */
#include "app/services/live/program_name.hpp"

#include <gtest/gtest.h>

#include "app/services/live/app_icon_identity.hpp"

namespace brackenfold::app {
namespace {

// The four remembered entries cover only some identifiers, so the other cases fall through to the
// name held in the identifier or, without one, to the process name.
TEST(ProgramName, OneNameForEveryKindOfIdentity) {
    KnownProgramNames known;
    known.rememberDesktopName("org.mozilla.firefox", "Firefox Web Browser");
    known.rememberDesktopName("org.debian.chromium", "Chromium");
    // File names are keyed by the full identifier, while the desktop names above are keyed by the
    // family root that programName looks up first.
    known.rememberFileName("org.debian.netcat-openbsd.nc_openbsd", "nc.openbsd");
    known.rememberFileName("org.debian.python3_11-minimal.python3_11", "python3.11");
    struct Case {
        const char* identifier;
        const char* process;
        IdentityKind kind;
        const char* shown;
        const char* why;
    };
    // The number of pieces between literal dots picks the branch.
    // "io.snapcraft.lxd.hook.configure" has five, not four, so the third piece, "lxd", is shown.
    // An escaped "%2E" holds no dot, so a path identity still splits into exactly three.
    const Case cases[] = {
        {"org.mozilla.firefox", "firefox-bin", IdentityKind::flatpak, "Firefox Web Browser", "a Flatpak's desktop entry"},
        {"org.gnome.Maps", "gnome-maps", IdentityKind::flatpak, "Maps", "a Flatpak without an entry: its id's last part"},
        {"io.snapcraft.spotify.spotify", "spotify", IdentityKind::snap, "spotify", "a Snap's application"},
        {"io.snapcraft.lxd.hook.configure", "lxd", IdentityKind::snap, "lxd", "a Snap's hook is the Snap's"},
        {"org.debian.chromium.chromium", "chromium", IdentityKind::debianPackage, "Chromium",
         "a packaged program's desktop entry, found by its package"},
        {"org.debian.curl.curl", "curl", IdentityKind::debianPackage, "curl", "a command keeps its own case"},
        {"org.debian.netcat-openbsd.nc_openbsd", "nc_openbsd", IdentityKind::debianPackage, "nc.openbsd",
         "'_' stood for any character: the file the package installed says which"},
        {"org.debian.python3_11-minimal.python3_11", "python3_11", IdentityKind::debianPackage, "python3.11",
         "the file's dot, in a package whose name had one too"},
        {"org.debian.foo-utils.foo_bar", "foo_bar", IdentityKind::debianPackage, "foo_bar",
         "a file not looked up yet: the identifier's own spelling"},
        {"org.debian.curl", "", IdentityKind::debianPackage, "curl", "a family root names its package"},
        {"org.debian.python3_11-minimal", "", IdentityKind::debianPackage, "python3.11-minimal",
         "a package name holds no '_': it was a dot"},
        {"local./usr/local/bin.python3%2E11", "python3%2E11", IdentityKind::filePath, "python3.11",
         "a path's escapes are undone"},
        {"local./home/ann/Games.Game-1%2E2%2EAppImage", "Game-1%2E2%2EAppImage", IdentityKind::filePath,
         "Game-1.2.AppImage", "every escape, not only the first"},
        {"local./opt/my%2Etool.run%25%20it", "run%25%20it", IdentityKind::filePath, "run% it",
         "an escaped '%' and space"},
        {"", "backupd", IdentityKind::none, "backupd", "a process name alone stays as reported"},
        {"", "50%2E", IdentityKind::none, "50%2E", "no escape was applied to a bare process name"},
        {"", "", IdentityKind::none, "", "nothing to name"},
    };
    // Three cases have an empty identifier, so the traced reason is what tells them apart in a
    // failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(identityKind(c.identifier), c.kind) << c.identifier;
        EXPECT_EQ(programName(c.identifier, c.process, known), c.shown) << c.identifier;
    }
}

// In "a%2" only one character follows the "%", so it is copied as it is. After the bad "%zz" the
// scan moves on by one character and still decodes "%41" as 4 * 16 + 1 = 65, "A".
TEST(ProgramName, ABrokenEscapeStaysAsWritten) {
    EXPECT_EQ(unescapedPart("a%2"), "a%2");
    EXPECT_EQ(unescapedPart("a%zz%41"), "a%zzA");
    EXPECT_EQ(unescapedPart("%"), "%");
}

// One program, one colour: the identity decides, whichever name a screen
// shows and whether it is a helper's full identifier or its family's root.
TEST(ProgramName, TheMonogramColourComesFromTheIdentity) {
    EXPECT_EQ(programTintIndex("org.debian.python3_11-minimal.python3_11", "python3_11", 6),
              programTintIndex("org.debian.python3_11-minimal.python3_11", "Python 3.11", 6));
    // Both identifiers reduce to the family root "com.example.app" before the colour is computed.
    EXPECT_EQ(programTintIndex("com.example.app.helper", "Helper", 6), programTintIndex("com.example.app", "App", 6));
    EXPECT_EQ(programTintIndex("", "backupd", 6), AppIconIdentity::colorIndex("backupd", 6));
}

}  // namespace
}  // namespace brackenfold::app
