#pragma once

// What an application's mark shows: the identity its icon is looked up under
// (helpers show their parent's icon) and the colour of its monogram tile,
// stable for an identity across launches and machines.

#include <string>
#include <string_view>

namespace brackenfold::app {

class AppIconIdentity {
public:
    AppIconIdentity() = delete;

    // The first three non-empty dot-separated pieces when there are four or
    // more; otherwise the identity unchanged. The icon's identity only: rules
    // use the core's signature family root.
    static std::string familyRoot(std::string_view identity);

    // djb2 of the identity's UTF-8 bytes modulo `paletteCount`; 0 when the
    // count is below 1.
    static int colorIndex(std::string_view identity, int paletteCount);
};

}  // namespace brackenfold::app
