#include "app/shell/design/shell_style.hpp"

#include <QQuickStyle>
#include <QString>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

// The style is a static QML module; whoever selects it links it in here.
Q_IMPORT_QML_PLUGIN(Brackenfold_Design_StylePlugin)

namespace brackenfold::app {

void useShellStyle() { QQuickStyle::setStyle(QStringLiteral("Brackenfold.Design.Style")); }

}  // namespace brackenfold::app
