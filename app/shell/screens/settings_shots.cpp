// The settings screen's renderings: the data pane with every card at a
// regular and a compact width, the cards' busy, outcome and status lines,
// a confirmation, and the guided tour over the main window at its welcome,
// a sidebar stop and the top bar's switch.

#include <QQmlComponent>
#include <QQuickItem>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

#include "app/settings/settings_services.hpp"
#include "app/shell/screens/fixtures.hpp"
#include "app/shell/screens/screen_checks.hpp"
#include "app/shell/screens/shot_areas.hpp"
#include "app/shell/tour/tour_model.hpp"
#include "app/shell/window/updater.hpp"
#include "core/flow/clock.hpp"
#include "platform/defaults/memory_defaults.hpp"
#include "platform/dispatch/manual_dispatcher.hpp"
#include "platform/notify/simulated_center.hpp"

// Draws the settings screen and the guided tour from made-up state and gathers what is wrong with
// each picture as a list of sentences. A picture is a Shot: a QML type, the objects set on it, a
// size, a step that puts the loaded screen into its state, and probes that then inspect the image
// and the item tree. One Backing stands behind the settings services and the tour for a whole
// call, so what one shot leaves there, the next one meets. An empty string from a probe helper
// means it found nothing.
Q_IMPORT_QML_PLUGIN(Brackenfold_TourPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_SettingsPlugin)

namespace brackenfold::app::screens {

namespace {

// The site-blocking or naming controller as the cards read it.
class FixtureSwitch : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled MEMBER enabled NOTIFY changed)
    Q_PROPERTY(bool needsApproval MEMBER needsApproval NOTIFY changed)
    Q_PROPERTY(QString lastError MEMBER lastError NOTIFY changed)

public:
    FixtureSwitch(bool on, bool approval, QString error, QObject* owner)
        : QObject(owner), enabled(on), needsApproval(approval), lastError(std::move(error)) {}

    // QML reads and writes these through the MEMBER properties. A write made there emits changed,
    // a plain C++ assignment does not, so set them before a screen is bound.
    bool enabled;
    bool needsApproval;
    QString lastError;

    // A card can call these by name, but they do nothing, so the fixture stays in the state being
    // drawn.
    Q_INVOKABLE void enable() {}
    Q_INVOKABLE void disable() {}
    Q_INVOKABLE void refresh() {}

signals:
    void changed();
};

// Everything the settings services refer to, living as long as the renderings.
struct Backing : QObject {
    // Must stay above the appearance controller and the tour: both are built from it, and members
    // are built in the order they are declared.
    platform::defaults::MemoryDefaults defaults;
    UpdaterModel updater{std::make_unique<OfflineUpdater>()};
    AppearanceController appearance{defaults, Appearance::dark};
    tour::SpotlightTourModel tour{defaults, "shots.tour.seenVersion"};
    // The clock stands at fixedNowMs, and nothing in this file moves it or runs the dispatcher, so
    // the pictures do not depend on the time of the run.
    std::shared_ptr<platform::dispatch::ManualDispatcher> dispatcher =
        std::make_shared<platform::dispatch::ManualDispatcher>(std::make_shared<nerit::flow::ManualClock>(
            nerit::flow::Instant(std::chrono::milliseconds(fixedNowMs))));
    platform::notify::SimulatedCenter center;
    // A purge that leaves a file behind, for the second outcome sentence.
    bool purgeLeavesAFile = false;
};

// Makes a fresh services object for each shot around the one shared backing. The proxy and namer
// go in as plain pointers and the model factory holds the backing by reference, so all three must
// outlive the screen.
settings::SettingsServices* services(Backing& backing, QObject* proxy, QObject* namer) {
    return new settings::SettingsServices(
        {
            .proxy = proxy,
            .namer = namer,
            .updater = &backing.updater,
            .appearance = &backing.appearance,
            .tour = &backing.tour,
            .versionLine = "Brackenfold 2.1 · build 57",
            .updatesSentence = OfflineUpdater::sentence(platform::bundle::InstallKind::package),
            .modelServices =
                [&backing] {
                    // Filled anew each time the factory is called. The answers are canned: the
                    // remaining count is 2 whatever is asked, and the purge succeeds unless
                    // purgeLeavesAFile is set at the moment it runs, so a shot can change the
                    // outcome after the model exists.
                    return settings::SettingsModel::Services{
                        .dispatcher = backing.dispatcher,
                        .center = &backing.center,
                        .historyClearNotification = "shots.history.clear",
                        .historyPath = "/nonexistent/history.db",
                        .countRemaining = [](const auto&) { return settings::RemainingHistory::counted(2); },
                        .purgeLogs = [&backing] { return !backing.purgeLeavesAFile; },
                        .shared = {std::string(platform::paths::SharedLocation::defaultDirectory),
                                   std::string(platform::paths::SharedLocation::defaultGroup), std::nullopt},
                        .retention = {30, 256},
                    };
                },
        },
        &backing);
}

// Reads the C++ model from the screen's model property. The cast gives null when the property is
// missing or holds another type, and callers use the result directly, so pass only the root of a
// loaded settings screen.
settings::SettingsModel* modelOf(QQuickItem* screen) {
    return qvariant_cast<settings::SettingsModel*>(screen->property("model"));
}

// The card named `card` is drawn on the panel fill, below its title row.
QString cardProbe(const QImage& image, QQuickItem* root, const QString& card) {
    // The point sampled is 4 in from the card's right edge and 6 down from its top, so a card 600
    // wide is read at (596, 6). A missing card becomes a finding of its own.
    QQuickItem* item = findNamed(root, card);
    if (!item) return card + QStringLiteral(": not shown");
    return probe(image, item, {item->width() - 4, 6}, token(QStringLiteral("panel")), card + QStringLiteral(" fill"));
}

// "Working…" turns with a whole 14-wide spinner inside its button.
QString busySpinner(QQuickItem* root) {
    QQuickItem* spinner = findNamed(root, QStringLiteral("rowSpinner"));
    if (!spinner) return QStringLiteral("no spinner on the busy row");
    // The button is taken to be the spinner's direct parent; an item put between them would become
    // the box measured against.
    QQuickItem* button = spinner->parentItem();
    const QRectF box = spinner->mapRectToItem(button, QRectF(0, 0, spinner->width(), spinner->height()));
    // Only the left and right sides are measured. In a button 80 wide, a spinner from 10 to 24
    // passes and one from 70 to 84 fails. One with less than 14 of available width fails wherever
    // it stands, and a missing property reads as 0.
    if (spinner->property("availableWidth").toReal() < 14 || box.left() < 0 || box.right() > button->width())
        return QStringLiteral("the busy row's spinner is not drawn whole inside its button");
    return {};
}

// "Next" reads onwards: its arrow stands after the word.
QStringList nextArrowTrails(QQuickItem* button) {
    if (!button) return {QStringLiteral("no Next button")};
    QQuickItem* word = nullptr;
    QQuickItem* arrow = nullptr;
    for (QQuickItem* item : button->findChildren<QQuickItem*>()) {
        if (!item->isVisible()) continue;
        if (item->inherits("QQuickText") && item->property("text").toString() == QStringLiteral("Next")) word = item;
        // A type written in QML gets a generated class name that begins with its own name, hence a
        // prefix test and not an exact match.
        if (QString::fromLatin1(item->metaObject()->className()).startsWith(QStringLiteral("Symbol"))) arrow = item;
    }
    // The last stop says "Done", with no arrow.
    if (!word || !arrow) return {};
    // The two may sit under different parents, so their left edges are compared in scene
    // coordinates: a word at 20 and an arrow at 50 pass.
    if (arrow->mapToScene({0, 0}).x() < word->mapToScene({0, 0}).x())
        return {QStringLiteral("the Next arrow stands before its word")};
    return {};
}

// The window's section that shows the settings.
constexpr int settingsSection = 6;

const QStringList allCards{QStringLiteral("appearanceCard"),     QStringLiteral("guidedTourCard"),
                           QStringLiteral("updatesCard"),        QStringLiteral("dataManagementCard"),
                           QStringLiteral("siteBlockingCard"),   QStringLiteral("httpsNamingCard"),
                           QStringLiteral("retentionCard")};

}  // namespace

// Builds new fixtures on each call, and the harness calls it once per look, so nothing set for the
// dark pictures carries into the light ones.
QStringList renderSettingsShots(Renderer& renderer, const QString& look, QObject* owner) {
    QStringList failures;
    auto* backing = new Backing;
    backing->setParent(owner);
    auto* firewall = new FixtureFirewall;
    firewall->setParent(owner);
    firewall->status = FirewallStatusObject::Enabled;
    const auto object = [](QObject* o) { return QVariant::fromValue(o); };
    const QString module = QStringLiteral("Brackenfold.Settings");

    // Every card, at a regular width and stacked below 692.
    auto* proxyOff = new FixtureSwitch(false, false, {}, owner);
    auto* namerOn = new FixtureSwitch(true, false, {}, owner);
    for (const int width : {900, 600}) {
        const Shot shot{QStringLiteral("settings-data-%1-%2.png").arg(width).arg(look),
                                     module,
                                     QStringLiteral("SettingsScreen"),
                                     {{"settings", object(services(*backing, proxyOff, namerOn))},
                                      {"firewall", object(firewall)},
                                      {"animated", false}},
                                     QSize(width, width == 900 ? 1400 : 1700),
                                     {},
                                     [](const QImage& image, QQuickItem* root) {
                                         QStringList found;
                                         for (const QString& card : allCards) found << cardProbe(image, root, card);
                                         // Switched off by the user: nothing to report.
                                         QQuickItem* site = findNamed(root, QStringLiteral("siteBlockingCard"));
                                         // Searched inside this card, because the naming card has
                                         // a line of the same name. A missing card was already
                                         // reported by cardProbe.
                                         if (site && findNamed(site, QStringLiteral("cardStatus")))
                                             found << QStringLiteral("a status line under site blocking switched off");
                                         return found;
                                     }};
        failures << (width == 900 ? renderer.renderScreen(settingsSection, shot) : renderer.render(shot));
    }

    // The lines the cards show after something happened: a clear waiting for
    // its count, a purge that left a file, an approval and an error.
    auto* proxyWaiting = new FixtureSwitch(true, true, {}, owner);
    auto* namerFailed = new FixtureSwitch(false, false, QStringLiteral("register: the helper is not installed"), owner);
    failures << renderer.renderScreen(
        settingsSection,
        {QStringLiteral("settings-outcomes-%1.png").arg(look),
         module,
         QStringLiteral("SettingsScreen"),
         {{"settings", object(services(*backing, proxyWaiting, namerFailed))},
          {"firewall", object(firewall)},
          {"animated", false}},
         QSize(900, 1500),
         {},
         [](const QImage& image, QQuickItem* root) -> QStringList {
             QQuickItem* site = findNamed(root, QStringLiteral("siteBlockingCard"));
             QQuickItem* status = site ? findNamed(site, QStringLiteral("cardStatus")) : nullptr;
             // Without the line there is no colour to read, so the probe ends here; the fill and
             // spinner checks run only once the approval line is right.
             if (!status) return {QStringLiteral("no approval line on the site-blocking card")};
             if (status->property("color").value<QColor>() != token(QStringLiteral("accent")))
                 return {QStringLiteral("the approval line is not in the accent")};
             return {cardProbe(image, root, QStringLiteral("dataManagementCard")), busySpinner(root)};
         },
         [backing](QQuickItem* root) {
             settings::SettingsModel* model = modelOf(root);
             model->clearHistory(true);
             // The purge looks at the flag when it is called, so the flag is raised just before
             // clearLogs and lowered after it. The backing is shared, and later shots must not
             // meet a failing purge.
             backing->purgeLeavesAFile = true;
             model->clearLogs();
             backing->purgeLeavesAFile = false;
         }});

    // Beside a demonstration: the switches that would act on the computer's
    // real connections stay as they are and say why (the window beside a
    // demonstration is swept with the window's shots).
    auto* demonstration = new FixtureFirewall;
    demonstration->setParent(owner);
    // Set on a second fixture and not on the first, which the tour shots below still need as
    // Enabled.
    demonstration->status = FirewallStatusObject::Demonstration;
    failures << renderer.render(
        {QStringLiteral("settings-demonstration-%1.png").arg(look),
         module,
         QStringLiteral("SettingsScreen"),
         {{"settings", object(services(*backing, proxyOff, namerOn))},
          {"firewall", object(demonstration)},
          {"animated", false}},
         QSize(900, 1500),
         {},
         [](const QImage&, QQuickItem* root) -> QStringList {
             QStringList found;
             for (const QString& name : {QStringLiteral("siteBlockingCard"), QStringLiteral("httpsNamingCard")}) {
                 QQuickItem* card = findNamed(root, name);
                 QQuickItem* status = card ? findNamed(card, QStringLiteral("cardStatus")) : nullptr;
                 // A line that exists but is hidden does not count, and a missing card gives the
                 // same finding as a missing line.
                 if (!status || !status->isVisible()) found << QStringLiteral("no demonstration line on ") + name;
             }
             return found;
         }});

    // The refusal with the filter off, and the confirmation over the screen.
    auto* filterOff = new FixtureFirewall;
    filterOff->setParent(owner);
    failures << renderer.render({QStringLiteral("settings-confirmation-%1.png").arg(look),
                                 module,
                                 QStringLiteral("SettingsScreen"),
                                 {{"settings", object(services(*backing, proxyOff, namerOn))},
                                  {"firewall", object(filterOff)},
                                  {"animated", false}},
                                 QSize(900, 726),
                                 {},
                                 {},
                                 [](QQuickItem* root) {
                                     settings::SettingsModel* model = modelOf(root);
                                     model->clearHistory(false);
                                     model->setConfirmingLogs(true);
                                 }});

    // The tour over the main window: the welcome, a sidebar stop, the top bar's switch.
    auto* rules = new FixtureRules;
    rules->setParent(owner);
    rules->ruleCount = 3;
    auto* review = new FixtureReview;
    review->setParent(owner);
    review->sidebarLine = QStringLiteral("Monitoring");
    for (const int stop : {0, 3, 7}) {
        failures << renderer.render(
            {QStringLiteral("tour-stop-%1-%2.png").arg(stop).arg(look),
             QStringLiteral("Brackenfold.Window"),
             QStringLiteral("MainWindow"),
             {{"firewall", object(firewall)}, {"rules", object(rules)}, {"review", object(review)}, {"section", 1},
              {"animated", false}},
             QSize(1180, 726),
             {QStringLiteral("reviewLine"), QStringLiteral("navLabel")},
             [stop](const QImage& image, QQuickItem* root) -> QStringList {
                 QQuickItem* card = findNamed(root, QStringLiteral("tourCard"));
                 if (!card) return {QStringLiteral("no tour card")};
                 QStringList found{probe(image, card, {card->width() / 2, 3}, token(QStringLiteral("panel")),
                                         QStringLiteral("tour card fill"))};
                 // The welcome at 0 points at no control and so needs no ring; stops 3 and 7 must
                 // have one.
                 if (stop != 0 && !findNamed(root, QStringLiteral("tourRing")))
                     found << QStringLiteral("no ring round the stop's control");
                 found << nextArrowTrails(findNamed(root, QStringLiteral("tourNext")));
                 return found;
             },
             [backing, stop, &renderer](QQuickItem* root) {
                 // The stop is set before the tour is presented and before the overlay is created,
                 // so the overlay first binds to the right stop.
                 backing->tour.setIndex(stop);
                 backing->tour.setPresented(true);
                 QQmlComponent overlay(&renderer.engine());
                 // Compiled from text so that the overlay can be laid over a window that is
                 // already loaded. Animation is off so the picture does not catch a step halfway,
                 // and z 100 draws it above siblings with a lower z.
                 overlay.setData(
                     "import QtQuick\nimport Brackenfold.Tour\n"
                     "SpotlightTourOverlay { anchors.fill: parent; animated: false; objectName: \"tourOverlay\"; z: 100 }",
                     QUrl());
                 QObject* created = overlay.createWithInitialProperties({{"tour", QVariant::fromValue(&backing->tour)}});
                 // If the overlay fails to compile, created is null and nothing is added; the
                 // probe then reports that there is no tour card.
                 if (auto* item = qobject_cast<QQuickItem*>(created)) {
                     // Both parents are needed: the object parent deletes the overlay with the
                     // root, and the visual parent puts it in the scene and gives anchors.fill
                     // something to fill.
                     item->setParent(root);
                     item->setParentItem(root);
                 }
             }});
    }
    // Each stop leaves the tour presented for its own probes; it is closed once, after the last
    // picture.
    backing->tour.setPresented(false);
    return failures;
}

}  // namespace brackenfold::app::screens

#include "settings_shots.moc"
