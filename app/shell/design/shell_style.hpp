#pragma once

// Selects the design system's Qt Quick Controls style for every engine the
// process creates. Call it before any QML imports QtQuick.Controls; the
// style cannot change afterwards.

namespace brackenfold::app {

void useShellStyle();

}  // namespace brackenfold::app
