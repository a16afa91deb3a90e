#include "app/monitor/icons/app_icons.hpp"

#include <QQmlEngine>

#include "app/monitor/icons/app_icon_provider.hpp"

namespace brackenfold::app {

AppIcons* AppIcons::create(QQmlEngine* engine, QJSEngine* /*scriptEngine*/) {
    // A test or harness may have installed a provider on a resolver of its own.
    if (engine->imageProvider(QLatin1String(appIconProviderId)) == nullptr)
        installAppIconProvider(*engine, AppIconResolver::shared());
    return new AppIcons;
}

QString AppIcons::source(const QString& identity) const { return appIconSource(identity); }

}  // namespace brackenfold::app
