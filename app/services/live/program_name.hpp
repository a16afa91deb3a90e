#pragma once

// The one name a program is shown by, on every screen: the Name of the
// desktop entry its application ships where the desktop has one, else the
// name its identity carries (the program's file for a Debian package or a
// path, the application for a Snap, the last part of a Flatpak id), with the
// escapes of a path identity undone ("%2E" is a dot), else the process name
// alone, as it is. A Debian identifier replaced every character of the
// program's file name other than letters, digits, "+" and "-" with "_",
// which cannot be undone from the identifier: the file name the package
// installed is shown once it was looked up. Package names hold no "_", so
// there it was always a dot. Never capitalised: a command is called "curl", not "Curl". Its
// monogram colour comes from the identity, so one program has one colour
// whichever screen draws it.

#include <string>
#include <string_view>

#include "app/services/live/known_program_names.hpp"

namespace brackenfold::app {

enum class IdentityKind { none, flatpak, snap, debianPackage, filePath };

// How Linux named the program, from the shape of its identifier (see the
// identity documentation): "io.snapcraft.", "org.debian.<package>.<program>",
// "local.<directory>.<file>", any other dotted id is a Flatpak's.
IdentityKind identityKind(std::string_view identifier);
// "Flatpak app", "Snap app", "Debian package", "File path", "No identity".
std::string_view identityKindLabel(IdentityKind kind);

// `identifier` may be empty (no identity), a rule's family root, or a full
// identifier; `processName` is what the filter reported, used only without
// an identifier. Empty when both are.
std::string programName(std::string_view identifier, std::string_view processName,
                        const KnownProgramNames& known = KnownProgramNames::shared());

// The "%XX" escapes of a path identity's part undone; text with a "%" not
// followed by two hexadecimal digits is left as it is.
std::string unescapedPart(std::string_view part);

// The monogram colour of a program, an index into the palette of
// `paletteCount`: from the identity's icon identity, or from the shown name
// when there is no identity.
int programTintIndex(std::string_view identifier, std::string_view shownName, int paletteCount);

}  // namespace brackenfold::app
