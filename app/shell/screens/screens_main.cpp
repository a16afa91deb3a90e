// Renders every screen of the app from fixture view models, at a fixed
// time, in both appearances, to PNG files, and checks each rendering: no
// text that must stay whole is cut, nothing reaches past the window, no
// neighbours in a row or column overlap, and the colours that carry meaning
// are the right ones. Exits 1 when any check fails.
//
// With --sweep it renders the screens of one area instead, each in the main
// window at every width where a layout can break and in a short window,
// and checks their layout there.
//
//   QT_QPA_PLATFORM=offscreen brackenfold-screens [--sweep AREA] DIR

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "app/shell/screens/shot_areas.hpp"
#include "app/shell/design/shell_style.hpp"
#include "app/shell/design/theme_object.hpp"

Q_IMPORT_QML_PLUGIN(Brackenfold_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_WindowPlugin)

using namespace brackenfold::app;
using namespace brackenfold::app::screens;

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    useShellStyle();
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/brackenfold/icon/org.brackenfold.Brackenfold.svg")));
    QStringList arguments = QCoreApplication::arguments();
    QString swept;
    if (arguments.size() == 4 && arguments[1] == QStringLiteral("--sweep")) {
        swept = arguments[2];
        arguments.remove(1, 2);
    }
    const bool known = swept.isEmpty() || std::any_of(std::begin(shotAreas), std::end(shotAreas), [&](const auto& area) {
                           return swept == QLatin1String(area.name);
                       });
    if (arguments.size() != 2 || !known) {
        std::fprintf(stderr, "usage: brackenfold-screens [--sweep AREA] DIRECTORY\n");
        return 2;
    }
    QDir directory(arguments[1]);
    if (!directory.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(arguments[1]));
        return 2;
    }
    QStringList failures;
    {
        Renderer renderer(directory, !swept.isEmpty());
        QObject owner;
        for (const Appearance appearance : {Appearance::dark, Appearance::light}) {
            ThemeObject::instance().setAppearance(appearance);
            const QString look = appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
            for (const NamedArea& area : shotAreas) {
                if (swept.isEmpty() || swept == QLatin1String(area.name)) failures << area.render(renderer, look, &owner);
            }
        }
    }
    for (const QString& failure : failures) std::fprintf(stderr, "FAIL %s\n", qPrintable(failure));
    return failures.isEmpty() ? 0 : 1;
}
