#include "app/shell/screens/screen_renderer.hpp"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include <cmath>
#include <cstdio>
#include <memory>

#include "app/shell/screens/screen_checks.hpp"
#include "app/shell/theme_object.hpp"

namespace brackenfold::app::screens {

Renderer::Renderer(QDir directory) : directory_(std::move(directory)) {
    engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

QStringList Renderer::render(const Shot& shot) {
    QQuickWindow window;
    window.setColor(ThemeObject::instance().win());
    QQmlComponent component(&engine_);
    component.setData(QStringLiteral("import %1\n%2 {}\n").arg(shot.module, shot.type).toUtf8(), QUrl());
    if (component.isError()) return {shot.file + QStringLiteral(": ") + component.errorString()};
    std::unique_ptr<QObject> created(component.createWithInitialProperties(shot.properties));
    auto* item = qobject_cast<QQuickItem*>(created.get());
    if (!item) return {shot.file + QStringLiteral(": ") + component.errorString()};
    item->setParentItem(window.contentItem());
    window.resize(shot.size.isEmpty() ? QSize(1, 1) : shot.size);
    window.show();
    // Layouts settle over a few polish passes; an implicit size may change
    // once the first pass has measured the texts.
    const auto settle = [&] {
        for (int pass = 0; pass < 3; ++pass) {
            if (shot.size.isEmpty()) {
                window.resize(static_cast<int>(std::ceil(item->implicitWidth())),
                              static_cast<int>(std::ceil(item->implicitHeight())));
            }
            item->setSize(window.size());
            QCoreApplication::processEvents();
            (void)window.grabWindow();
        }
    };
    settle();
    if (shot.prepare) {
        shot.prepare(item);
        settle();
    }
    const QImage image = window.grabWindow();
    QStringList failures;
    const QString path = directory_.filePath(shot.file);
    if (!image.save(path)) failures << QStringLiteral("could not write ") + path;
    std::printf("%s\n", qPrintable(path));
    for (const QString& text : cutTexts(item, shot.mayBeCut)) failures << QStringLiteral("cut: ") + text;
    for (const QString& box : overflowingItems(item)) failures << QStringLiteral("past the window: ") + box;
    for (const QString& pair : overlappingSiblings(item)) failures << QStringLiteral("overlap: ") + pair;
    if (shot.probes) failures << shot.probes(image, item);
    failures.removeAll(QString());
    for (QString& failure : failures) failure.prepend(shot.file + QStringLiteral(": "));
    return failures;
}

QColor token(const QString& name) { return ThemeObject::instance().property(name.toUtf8().constData()).value<QColor>(); }

QString centreProbe(const QImage& image, QQuickItem* root, const QString& name, const QString& colour) {
    QQuickItem* item = findNamed(root, name);
    if (!item) return name + QStringLiteral(": not shown");
    return probe(image, item, {item->width() / 2, item->height() / 2}, token(colour), name + QStringLiteral(" colour"));
}

}  // namespace brackenfold::app::screens
