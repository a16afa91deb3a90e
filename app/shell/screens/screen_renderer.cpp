/*
 * Turns QML items into PNG files and collects what is wrong with them as lines of text. Each
 * rendering follows one path: build a component from a line of QML, create it in a window of its
 * own, let the layout settle, run the shot's preparation and settle again, grab the image, then
 * run layout checks and probes on the same settled item. The public methods only choose the path
 * and the sizes: an item stands alone in its window, or, for whole screens in a sweep, inside the
 * main window. An empty list means that nothing was found.
 */
#include "app/shell/screens/screen_renderer.hpp"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/shell/screens/fixtures.hpp"
#include "app/shell/screens/screen_checks.hpp"
#include "app/shell/design/theme_object.hpp"

namespace brackenfold::app::screens {

namespace {

// What every rendering is checked for; `mayBeCut` names the texts that may elide.
QStringList layoutFaults(QQuickItem* root, const QSet<QString>& mayBeCut) {
    // Only the first three checks honour `mayBeCut`; the others allow no exceptions by name. Some
    // prefixes serve two checks, and nothing is merged, so one text can be listed twice as cut.
    QStringList failures;
    for (const QString& text : cutTexts(root, mayBeCut)) failures << QStringLiteral("cut: ") + text;
    for (const QString& text : squeezedTexts(root, mayBeCut)) failures << QStringLiteral("cut: ") + text;
    for (const QString& text : narrowColumns(root, mayBeCut)) failures << QStringLiteral("squeezed: ") + text;
    for (const QString& text : slicedLines(root)) failures << QStringLiteral("cut at rest: ") + text;
    for (const QString& box : overflowingItems(root)) failures << QStringLiteral("past the window: ") + box;
    for (const QString& pair : overlappingSiblings(root)) failures << QStringLiteral("overlap: ") + pair;
    for (const QString& pair : spillingChildren(root)) failures << QStringLiteral("no room: ") + pair;
    for (const QString& pair : collidingContent(root)) failures << QStringLiteral("overlap: ") + pair;
    for (const QString& pair : buttonsOffTheirSurface(root)) failures << QStringLiteral("off its card: ") + pair;
    for (const QString& pair : crowdedDividers(root)) failures << QStringLiteral("against a divider: ") + pair;
    for (const QString& item : unnamedControls(root)) failures << QStringLiteral("no accessible name: ") + item;
    for (const QString& item : keyboardUnreachable(root)) failures << QStringLiteral("no keyboard stop: ") + item;
    return failures;
}

QString sizeName(QSize size) { return QStringLiteral("%1x%2").arg(size.width()).arg(size.height()); }

QString fileAtSize(QString file, QSize size) {
    // "home.png" at 720 by 460 becomes "home-at-720x460.png". The name must contain ".png":
    // without it the name comes back unchanged, and the sizes of a sweep would write over one
    // another.
    return file.replace(QStringLiteral(".png"), QStringLiteral("-at-%1.png").arg(sizeName(size)));
}

// The window of one rendering, and what it shows. The scene graph lets go of
// a destroyed item's textures only at its next sync, and a window closed
// before that keeps them for good; so what it shows goes first, then the
// window syncs once more, then it closes.
class ShotWindow {
public:
    ShotWindow() { window_.setColor(ThemeObject::instance().win()); }
    // Items go in reverse order of creation, so a hosted screen goes before the main window item
    // it was placed in. The grab is made for its sync alone, and its image is dropped.
    ~ShotWindow() {
        while (!shown_.empty()) shown_.pop_back();
        (void)window_.grabWindow();
    }
    ShotWindow(const ShotWindow&) = delete;
    ShotWindow& operator=(const ShotWindow&) = delete;

    QQuickWindow& window() { return window_; }
    // Created from the component, kept until the window's last sync; null
    // when the component gave no item.
    QQuickItem* create(QQmlComponent& component, const QVariantMap& properties) {
        // Stored before the cast, so that an object that is not an item is still owned and
        // destroyed with the rest.
        shown_.emplace_back(component.createWithInitialProperties(properties));
        return qobject_cast<QQuickItem*>(shown_.back().get());
    }

private:
    QQuickWindow window_;
    std::vector<std::unique_ptr<QObject>> shown_;
};

}  // namespace

// Components are built from text that begins with an import line; this path lets the engine find
// modules held in the application's resources.
Renderer::Renderer(QDir directory, bool sweeps) : directory_(std::move(directory)), sweeps_(sweeps) {
    engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

QStringList Renderer::renderScreen(int section, const Shot& shot) {
    if (!sweeps_) return render(shot);
    QStringList failures;
    for (const QSize size : sweepSizes) failures << renderHosted(section, shot, size);
    return failures;
}

// Builds the main window from fixtures and puts the shot's screen where the window keeps its
// sections. A component that cannot be built or placed ends the rendering at once, with one line
// and no image; faults found later are gathered together.
QStringList Renderer::renderHosted(int section, const Shot& shot, QSize windowSize) {
    const QString file = fileAtSize(shot.file, windowSize);
    const auto failed = [&file](const QString& why) { return QStringList{file + QStringLiteral(": ") + why}; };
    // The window's own fixtures: the filter on, rules enforced, nothing to review.
    FixtureFirewall firewall;
    firewall.status = FirewallStatusObject::Enabled;
    FixtureRules rules;
    rules.ruleCount = 3;
    FixtureReview review;
    review.sidebarLine = QStringLiteral("Monitoring");
    QQmlComponent frame(&engine_);
    frame.setData("import Brackenfold.Window\nMainWindow {}\n", QUrl());
    QQmlComponent component(&engine_);
    component.setData(QStringLiteral("import %1\n%2 {}\n").arg(shot.module, shot.type).toUtf8(), QUrl());
    if (frame.isError()) return failed(frame.errorString());
    if (component.isError()) return failed(component.errorString());
    // Declared after the fixtures and the components, so it is destroyed before them: the main
    // window item holds plain pointers to the fixtures until it goes.
    ShotWindow shotWindow;
    QQuickWindow& window = shotWindow.window();
    auto* main = shotWindow.create(frame, {{"firewall", QVariant::fromValue<QObject*>(&firewall)},
                                           {"rules", QVariant::fromValue<QObject*>(&rules)},
                                           {"review", QVariant::fromValue<QObject*>(&review)},
                                           {"section", section},
                                           {"animated", false}});
    if (!main) return failed(frame.errorString());
    auto* item = shotWindow.create(component, shot.properties);
    if (!item) return failed(component.errorString());
    // The screen stands where the window's loader would put it.
    QQuickItem* place = findNamed(main, QStringLiteral("sectionScreen"));
    if (!place) return failed(QStringLiteral("the window has no place for a screen"));
    // A Loader that is made inactive drops the item it loaded itself, which leaves the place to
    // the shot's screen alone.
    place->setProperty("active", false);
    main->setParentItem(window.contentItem());
    item->setParentItem(place);
    window.resize(windowSize);
    window.show();
    // Sizes travel inwards: the window sizes the main item, whose layout sizes the place, which
    // sizes the screen. The place may change only once events and a grab have laid the main item
    // out, so the screen catches up a pass later, and one round would not do.
    const auto settle = [&] {
        for (int pass = 0; pass < 3; ++pass) {
            main->setSize(window.size());
            item->setSize(place->size());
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
    const QString path = directory_.filePath(file);
    if (!image.save(path)) failures << QStringLiteral("could not write ") + path;
    std::printf("%s\n", qPrintable(path));
    QSet<QString> mayBeCut = shot.mayBeCut;
    // The checks start at the main item, so the window's own texts are examined along with the
    // screen's. These two names are allowed on top of those the shot lists.
    mayBeCut << QStringLiteral("reviewLine") << QStringLiteral("navLabel");
    failures << layoutFaults(main, mayBeCut);
    if (shot.sweepProbes) failures << shot.sweepProbes(image, item);
    // Probes answer an empty string when all is well. These must go before the file name is put in
    // front, or a passed probe would read as a failure.
    failures.removeAll(QString());
    for (QString& failure : failures) failure.prepend(file + QStringLiteral(": "));
    return failures;
}

QStringList Renderer::render(const Shot& shot) { return sweeps_ ? QStringList() : renderAlone(shot); }

QStringList Renderer::renderPanel(const Shot& shot) {
    if (!sweeps_) return renderAlone(shot);
    Shot swept = shot;
    // The size and the file name stay as given; only the probes change, to those that hold in a
    // sweep. renderAlone looks at `probes` alone, so a shot without sweep probes gets just the
    // layout checks.
    swept.probes = shot.sweepProbes;
    return renderAlone(swept);
}

QStringList Renderer::renderFilling(const Shot& shot) {
    if (!sweeps_) return renderAlone(shot);
    QStringList failures;
    for (const QSize size : sweepSizes) {
        Shot swept = shot;
        swept.file = fileAtSize(shot.file, size);
        swept.size = size;
        swept.probes = shot.sweepProbes;
        failures << renderAlone(swept);
    }
    return failures;
}

QStringList Renderer::renderAlone(const Shot& shot) {
    QQmlComponent component(&engine_);
    component.setData(QStringLiteral("import %1\n%2 {}\n").arg(shot.module, shot.type).toUtf8(), QUrl());
    if (component.isError()) return {shot.file + QStringLiteral(": ") + component.errorString()};
    ShotWindow shotWindow;
    QQuickWindow& window = shotWindow.window();
    auto* item = shotWindow.create(component, shot.properties);
    if (!item) return {shot.file + QStringLiteral(": ") + component.errorString()};
    item->setParentItem(window.contentItem());
    // isEmpty is true when either side is zero or less, so 300 by 0 also means the implicit size.
    // The single pixel is only a start, replaced in the first pass of settle.
    window.resize(shot.size.isEmpty() ? QSize(1, 1) : shot.size);
    window.show();
    // Layouts settle over a few polish passes; an implicit size may change
    // once the first pass has measured the texts.
    const auto settle = [&] {
        for (int pass = 0; pass < 3; ++pass) {
            if (shot.size.isEmpty()) {
                // Rounded up, since a cast alone would turn an implicit width of 240.2 into 240
                // and leave the item short of room; it becomes 241.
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
    failures << layoutFaults(item, shot.mayBeCut);
    if (shot.probes) failures << shot.probes(image, item);
    failures.removeAll(QString());
    for (QString& failure : failures) failure.prepend(shot.file + QStringLiteral(": "));
    return failures;
}

// Looked up by name at run time, so a misspelt token is not caught by the compiler: it gives an
// invalid colour.
QColor token(const QString& name) { return ThemeObject::instance().property(name.toUtf8().constData()).value<QColor>(); }

QString centreProbe(const QImage& image, QQuickItem* root, const QString& name, const QString& colour) {
    QQuickItem* item = findNamed(root, name);
    // An item that is not found counts as a failure, so a probe cannot pass because its target has
    // vanished. For an item of 40 by 20 the point probed is 20, 10 in the item's own coordinates.
    if (!item) return name + QStringLiteral(": not shown");
    return probe(image, item, {item->width() / 2, item->height() / 2}, token(colour), name + QStringLiteral(" colour"));
}

}  // namespace brackenfold::app::screens
