// Shows every component of the design system in one window, or, with
// --screenshots DIR, renders the page offscreen in both appearances at a
// compact, a regular and a wide width and writes one PNG file for each.

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

#include "app/shell/design/shell_style.hpp"
#include "app/shell/design/theme_object.hpp"

// A statically linked QML plugin has to be named in the program to be registered at startup.
Q_IMPORT_QML_PLUGIN(Brackenfold_DesignPlugin)

namespace {

using brackenfold::app::Appearance;
using brackenfold::app::ThemeObject;

struct WidthSample {
    // Becomes part of the picture's file name, so two samples with the same name would overwrite
    // each other's files.
    const char* name;
    int width;
};

// One window width inside each content class.
constexpr WidthSample widthSamples[] = {{"compact", 560}, {"regular", 760}, {"wide", 1000}};

// Carries on after a picture that cannot be saved, so one run reports each failure, and returns
// false if there was one. The shared theme and the window keep the last appearance and size set
// here.
bool writeScreenshots(QQuickWindow& window, const QDir& directory) {
    bool written = true;
    for (const Appearance appearance : {Appearance::dark, Appearance::light}) {
        ThemeObject::instance().setAppearance(appearance);
        for (const WidthSample& sample : widthSamples) {
            window.setWidth(sample.width);
            // The page's height follows from its width: lay out, then fit.
            for (int pass = 0; pass < 2; ++pass) {
                // Delivers the pending resize; the grab after it renders a frame, so the page is
                // laid out before its height is read. The second pass measures again at the fitted
                // height.
                QCoreApplication::processEvents();
                (void)window.grabWindow();
                // A missing property converts to 0, and the window then keeps its height.
                const int height = window.property("pageHeight").toInt();
                if (height > 0) window.setHeight(height);
            }
            // Gives names such as gallery-dark-compact.png.
            const QString file = directory.filePath(QStringLiteral("gallery-%1-%2.png")
                                                        .arg(appearance == Appearance::dark ? "dark" : "light",
                                                             QString::fromLatin1(sample.name)));
            // Grabs afresh, since the last pass may have changed the height after its own grab.
            // Paths written go to standard output and failures to standard error.
            if (window.grabWindow().save(file)) {
                std::printf("%s\n", qPrintable(file));
            } else {
                std::fprintf(stderr, "could not write %s\n", qPrintable(file));
                written = false;
            }
        }
    }
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brackenfold-shell-gallery"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Every component of Brackenfold's design system."));
    parser.addHelpOption();
    const QCommandLineOption screenshots(QStringLiteral("screenshots"),
                                         QStringLiteral("Write the pages as PNG files into <directory> and quit."),
                                         QStringLiteral("directory"));
    const QCommandLineOption light(QStringLiteral("light"), QStringLiteral("Open in the light appearance."));
    parser.addOption(screenshots);
    parser.addOption(light);
    // Ends the program itself on --help or an unknown option.
    parser.process(app);

    // Decides only the interactive window's look; the screenshot run sets both appearances in
    // turn.
    ThemeObject::instance().setAppearance(parser.isSet(light) ? Appearance::light : Appearance::dark);

    // Has to come before the engine loads the controls, because Qt Quick Controls fixes its style
    // at that point.
    brackenfold::app::useShellStyle();
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Brackenfold/ShellGallery/Gallery.qml")));
    // A failed load leaves no root object, and a root that is not a window casts to null; both end
    // with exit code 1.
    auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (window == nullptr) return 1;

    if (!parser.isSet(screenshots)) {
        window->show();
        return QGuiApplication::exec();
    }
    const QDir directory(parser.value(screenshots));
    // Creates missing parent directories too, and succeeds if the directory already exists.
    if (!QDir().mkpath(directory.absolutePath())) {
        std::fprintf(stderr, "could not create %s\n", qPrintable(directory.absolutePath()));
        return 1;
    }
    window->show();
    // The application's event loop is not started in this mode, which is why writeScreenshots
    // processes events itself.
    return writeScreenshots(*window, directory) ? 0 : 1;
}
