#include "app/shell/screens/shot_areas.hpp"

namespace brackenfold::app::screens {

QStringList renderInspectorShots(Renderer&, const QString&, QObject*) { return {}; }

}  // namespace brackenfold::app::screens
