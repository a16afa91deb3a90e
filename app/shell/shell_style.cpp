#include "app/shell/shell_style.hpp"

#include <QQuickStyle>
#include <QString>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

// The style is a static QML module; whoever selects it links it in here.
Q_IMPORT_QML_PLUGIN(Brackenfold_Shell_StylePlugin)

namespace brackenfold::app {

void useShellStyle() { QQuickStyle::setStyle(QStringLiteral("Brackenfold.Shell.Style")); }

}  // namespace brackenfold::app
