// Renders every screen of the app shell from fixture view models, at a fixed
// time, in both appearances, to PNG files, and checks each rendering: no
// text that must stay whole is cut, nothing reaches past the window, no
// neighbours in a row or column overlap, and the colours that carry meaning
// are the right ones. Exits 1 when any check fails.
//
//   QT_QPA_PLATFORM=offscreen brackenfold-screens DIR

#include <QGuiApplication>
#include <QDir>
#include <QIcon>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "app/shell/screens/fixtures.hpp"
#include "app/shell/screens/screen_checks.hpp"
#include "app/shell/shell_style.hpp"
#include "app/shell/theme_object.hpp"
#include "app/shell/window/tray_panel_model.hpp"

Q_IMPORT_QML_PLUGIN(Brackenfold_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_WindowPlugin)

namespace {

using namespace brackenfold::app;
using namespace brackenfold::app::screens;

// The fixed "now" of every rendering.
constexpr std::int64_t fixedNowMs = 1'800'000'000'000;

using Probes = std::function<QStringList(const QImage&, QQuickItem*)>;

struct Shot {
    QString file;
    QString type;
    QVariantMap properties;
    // Zero: the item's own implicit size.
    QSize size;
    QSet<QString> mayBeCut;
    Probes probes;
};

class Renderer {
public:
    explicit Renderer(QDir directory) : directory_(std::move(directory)) {
        engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
    }

    // Renders, writes the file, and answers the failures.
    QStringList render(const Shot& shot) {
        QQuickWindow window;
        window.setColor(ThemeObject::instance().win());
        QQmlComponent component(&engine_);
        component.setData(QStringLiteral("import Brackenfold.Window\n%1 {}\n").arg(shot.type).toUtf8(), QUrl());
        if (component.isError()) return {component.errorString()};
        std::unique_ptr<QObject> created(component.createWithInitialProperties(shot.properties));
        auto* item = qobject_cast<QQuickItem*>(created.get());
        if (!item) return {shot.file + QStringLiteral(": ") + component.errorString()};
        item->setParentItem(window.contentItem());
        window.resize(shot.size.isEmpty() ? QSize(1, 1) : shot.size);
        window.show();
        for (int pass = 0; pass < 3; ++pass) {
            if (shot.size.isEmpty()) {
                window.resize(static_cast<int>(std::ceil(item->implicitWidth())),
                              static_cast<int>(std::ceil(item->implicitHeight())));
            }
            item->setSize(window.size());
            QCoreApplication::processEvents();
            (void)window.grabWindow();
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

private:
    QDir directory_;
    QQmlEngine engine_;
};


brackenfold::shared::SharedFlow flow(const char* process, const char* signingId, std::int64_t ageMs, const char* state) {
    brackenfold::shared::SharedFlow f;
    static std::uint64_t nextId = 1;
    f.id = nextId++;
    f.processName = process;
    f.signingId = std::string(signingId);
    f.ip = "192.0.2.10";
    f.port = 443;
    f.proto = "tcp";
    f.lastSeenMs = fixedNowMs - ageMs;
    f.state = state;
    return f;
}

// A tray model fed once with these flows, at the fixed time.
TrayPanelModel* trayModel(std::vector<brackenfold::shared::SharedFlow> flows, QObject* owner) {
    const LiveSnapshot snapshot(std::move(flows), {});
    return new TrayPanelModel([&snapshot](QObject&, const SnapshotHandler& handler) { handler(snapshot); },
                              [] { return fixedNowMs; }, owner);
}

QColor token(const QString& name) { return ThemeObject::instance().property(name.toUtf8().constData()).value<QColor>(); }

QString centreProbe(const QImage& image, QQuickItem* root, const QString& name, const QString& colour) {
    QQuickItem* item = findNamed(root, name);
    if (!item) return name + QStringLiteral(": not shown");
    return probe(image, item, {item->width() / 2, item->height() / 2}, token(colour), name + QStringLiteral(" colour"));
}

struct StatusSample {
    const char* name;
    FirewallStatusObject::Value status;
    const char* message;
    int windowClass;
};

const char* const longFailure =
    "The filter could not be enabled: the administrator helper refused the request because the authentication "
    "dialog was dismissed before an administrator password was entered, so nothing was changed on this computer.";

const StatusSample statusSamples[] = {
    {"idle", FirewallStatusObject::Idle, "", 1},
    {"activating", FirewallStatusObject::Activating, "", 1},
    {"enabling", FirewallStatusObject::Enabling, "", 1},
    {"needs-approval", FirewallStatusObject::NeedsApproval, "", 1},
    {"needs-reboot", FirewallStatusObject::NeedsReboot, "", 1},
    {"updating", FirewallStatusObject::Updating, "", 1},
    {"enabled", FirewallStatusObject::Enabled, "", 1},
    {"failed-short", FirewallStatusObject::Failed, "Authorisation was refused.", 1},
    {"failed-long-regular", FirewallStatusObject::Failed, longFailure, 1},
    {"failed-long-compact", FirewallStatusObject::Failed, longFailure, 0},
    {"failed-empty", FirewallStatusObject::Failed, "", 1},
};

QStringList renderAll(Renderer& renderer, const QString& look, QObject* owner) {
    QStringList failures;
    auto* firewall = new FixtureFirewall;
    firewall->setParent(owner);
    firewall->status = FirewallStatusObject::Enabled;
    auto* rules = new FixtureRules;
    rules->setParent(owner);
    rules->ruleCount = 3;
    auto* review = new FixtureReview;
    review->setParent(owner);
    review->undecidedApps = 3;
    review->sidebarLine = QStringLiteral("Monitoring · 3 to review");
    review->detail = QStringLiteral("3 apps are waiting for a decision, out of 6 apps · 42 connections in the last minute.");

    const auto object = [](QObject* o) { return QVariant::fromValue(o); };

    // The window at the five widths that matter, on Monitor and on Rules.
    for (const int width : {720, 1087, 1088, 1180, 1280}) {
        for (const auto& [section, name] : {std::pair{1, "monitor"}, std::pair{3, "rules"}}) {
            failures << renderer.render(
                {QStringLiteral("window-%1-%2-%3.png").arg(name).arg(width).arg(look),
                 QStringLiteral("MainWindow"),
                 {{"firewall", object(firewall)}, {"rules", object(rules)}, {"review", object(review)},
                  {"section", section}, {"animated", false}},
                 QSize(width, 726),
                 {QStringLiteral("reviewLine"), QStringLiteral("navLabel")},
                 [section](const QImage& image, QQuickItem* root) {
                     QStringList found{centreProbe(image, root, QStringLiteral("enforcementDot"), "accent")};
                     QQuickItem* selected =
                         findNamed(root, section == 1 ? QStringLiteral("nav.Monitor") : QStringLiteral("nav.Rules"));
                     if (selected) {
                         found << probe(image, selected, {1, selected->height() / 2}, token("accent"),
                                        QStringLiteral("selected row's accent bar"));
                     }
                     return found;
                 }});
        }
    }
    // The floating inspector over Monitor below 1088.
    failures << renderer.render({QStringLiteral("window-monitor-inspector-open-1087-%1.png").arg(look),
                                 QStringLiteral("MainWindow"),
                                 {{"firewall", object(firewall)}, {"rules", object(rules)}, {"review", object(review)},
                                  {"section", 1}, {"inspectorOverlayOpen", true}, {"animated", false}},
                                 QSize(1087, 726),
                                 {QStringLiteral("reviewLine"), QStringLiteral("navLabel")},
                                 {}});

    // The top bar strip for every status.
    for (const StatusSample& sample : statusSamples) {
        auto* strip = new FixtureFirewall;
        strip->setParent(owner);
        strip->status = sample.status;
        strip->failureMessage = QString::fromUtf8(sample.message);
        const QString file = QStringLiteral("topbar-%1-%2.png").arg(sample.name, look);
        failures << renderer.render(
            {file,
             QStringLiteral("TopBar"),
             {{"firewall", object(strip)}, {"windowClass", sample.windowClass}, {"showsSearch", true},
              {"showsInspectorToggle", true}},
             QSize(sample.windowClass == 0 ? 540 : 880, 46),
             {QStringLiteral("failureMessage")},
             [status = sample.status](const QImage& image, QQuickItem* root) -> QStringList {
                 if (status == FirewallStatusObject::Idle) {
                     QQuickItem* button = findNamed(root, QStringLiteral("enableFilter"));
                     if (!button) return {QStringLiteral("no Enable filter button")};
                     return {probe(image, button, {4, button->height() / 2}, token("accent"),
                                   QStringLiteral("Enable filter fill"))};
                 }
                 if (status == FirewallStatusObject::Enabled) {
                     return {centreProbe(image, root, QStringLiteral("pillDot"), "accent")};
                 }
                 if (status == FirewallStatusObject::Failed) {
                     return {findNamed(root, QStringLiteral("retry")) ? QString() : QStringLiteral("no Retry")};
                 }
                 return {};
             }});
    }

    // The tray panel, empty and with six apps.
    failures << renderer.render({QStringLiteral("tray-empty-%1.png").arg(look),
                                 QStringLiteral("TrayPanel"),
                                 {{"model", object(trayModel({}, owner))}, {"review", object(review)}},
                                 {},
                                 {QStringLiteral("reviewLine")},
                                 [](const QImage& image, QQuickItem* root) {
                                     return QStringList{centreProbe(image, root, QStringLiteral("activityDot"), "ink3")};
                                 }});
    std::vector<brackenfold::shared::SharedFlow> six{
        flow("firefox-esr", "org.debian.firefox-esr.firefox-esr", 1'000, "allowed"),
        flow("thunderbird", "org.debian.thunderbird.thunderbird", 2'000, "blocked"),
        flow("org.gnome.Software.very-long-helper-process-name", "org.gnome.Software", 3'000, "pending"),
        flow("curl", "org.debian.curl.curl", 4'000, "closed"),
        flow("apt-get", "org.debian.apt.apt-get", 5'000, "allowed"),
        flow("signal-desktop", "org.signal.Signal", 6'000, "allowed"),
    };
    failures << renderer.render({QStringLiteral("tray-six-apps-%1.png").arg(look),
                                 QStringLiteral("TrayPanel"),
                                 {{"model", object(trayModel(std::move(six), owner))}, {"review", object(review)}},
                                 {},
                                 {QStringLiteral("reviewLine"), QStringLiteral("recentName")},
                                 [](const QImage& image, QQuickItem* root) {
                                     return QStringList{
                                         centreProbe(image, root, QStringLiteral("activityDot"), "accent")};
                                 }});

    // The consent-pending panel at its 260 points, its text wrapped, not cut.
    failures << renderer.render({QStringLiteral("consent-pending-%1.png").arg(look),
                                 QStringLiteral("ConsentPendingPanel"),
                                 {},
                                 {},
                                 {},
                                 [](const QImage&, QQuickItem* root) -> QStringList {
                                     auto* text = findNamed(root, QStringLiteral("explanation"));
                                     if (!text) return {QStringLiteral("no explanation")};
                                     if (text->property("lineCount").toInt() < 2) {
                                         return {QStringLiteral("the explanation does not wrap")};
                                     }
                                     if (text->height() + 0.5 < text->property("contentHeight").toReal()) {
                                         return {QStringLiteral("the explanation is cut short in height")};
                                     }
                                     return {};
                                 }});
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    useShellStyle();
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/brackenfold/icon/org.brackenfold.Brackenfold.svg")));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: brackenfold-screens DIRECTORY\n");
        return 2;
    }
    QDir directory(arguments[1]);
    if (!directory.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(arguments[1]));
        return 2;
    }
    QStringList failures;
    {
        Renderer renderer(directory);
        QObject owner;
        for (const Appearance appearance : {Appearance::dark, Appearance::light}) {
            ThemeObject::instance().setAppearance(appearance);
            failures << renderAll(renderer, appearance == Appearance::dark ? QStringLiteral("dark")
                                                                           : QStringLiteral("light"),
                                  &owner);
        }
    }
    for (const QString& failure : failures) std::fprintf(stderr, "FAIL %s\n", qPrintable(failure));
    return failures.isEmpty() ? 0 : 1;
}
