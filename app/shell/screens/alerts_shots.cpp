// The alerts screen: the filter off with nothing recorded, the review banner
// over two applications awaiting a decision, the user's decisions under a
// caught-up queue, and both lists at a compact width with the rules saved
// but not enforced and the rule set read-only.

#include <QCursor>
#include <QImage>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <functional>

#include "app/monitor/alerts/alerts_model.hpp"
#include "app/monitor/icons/quiet_icons.hpp"
#include "app/shell/screens/fixtures.hpp"
#include "app/shell/screens/screen_checks.hpp"
#include "app/shell/screens/shot_areas.hpp"

// The icons and monitor modules it builds on are imported once, with the monitor's shots.
Q_IMPORT_QML_PLUGIN(Brackenfold_AlertsPlugin)

namespace brackenfold::app::screens {

namespace {

const QString alertsModule = QStringLiteral("Brackenfold.Alerts");

// The last argument is the decision: true allows, false denies.
StoredRule rule(StoredRule::Process process, StoredRule::Scope scope, bool allow) {
    return {std::move(process), std::move(scope), allow};
}
StoredRule::Process family(const char* root) { return {StoredRule::Process::SignatureFamily{root}}; }
StoredRule::Process signature(const char* id) { return {StoredRule::Process::Signature{id}}; }
StoredRule::Scope any() { return {StoredRule::Scope::AnyEndpoint{}}; }

// One app has a reverse-DNS identity, the other an identity equal to its name, so the rows are
// laid out with both forms.
const std::vector<AwaitingApp> twoAwaiting = {
    {"Thunderbird", "org.mozilla.Thunderbird", "imap.example.net:993, smtp.example.net:465, 192.0.2.41:443", 7},
    {"syncthing", "syncthing", "relays.syncthing.example:443, 198.51.100.7:22067  +4 more", 1},
};

// Five rules, each with a different kind of scope, over four kinds of process; two allow and three
// deny, so both decisions appear in the list.
const std::vector<StoredRule> decisions = {
    rule(family("org.mozilla.firefox"), any(), true),
    rule(signature("org.videolan.VLC"), {StoredRule::Scope::DomainSuffix{"example.com"}}, false),
    rule(signature("org.gnome.Weather"), {StoredRule::Scope::Port{443}}, true),
    rule({StoredRule::Process::Path{"/usr/local/bin/backup-sync"}}, {StoredRule::Scope::Host{"backup.example.org"}},
         false),
    rule({StoredRule::Process::Unknown{}}, {StoredRule::Scope::RemoteIp{"203.0.113.9"}}, false),
};

// Builds the review object the banner reads, as a property map owned by owner. QML looks the keys
// up by name, so a key renamed here alone would read as undefined on the screen. The shots pair
// phase 0 with the ink3 tint, 1 and 2 with amber, and 3 with teal.
QQmlPropertyMap* review(int phase, const char* headline, const char* detail, QObject* owner) {
    auto* map = new QQmlPropertyMap(owner);
    map->insert(QStringLiteral("phase"), phase);
    // The texts hold em dashes, middle dots and curly apostrophes, so they must be read as UTF-8,
    // not Latin-1.
    map->insert(QStringLiteral("headline"), QString::fromUtf8(headline));
    map->insert(QStringLiteral("detail"), QString::fromUtf8(detail));
    return map;
}

// Fills a model straight from the given lists through show(), so a shot depends on its arguments
// and not on rules stored on this machine. Only the compact shot passes false for lossless.
AlertsModel* alerts(const std::vector<AwaitingApp>& awaiting, const std::vector<StoredRule>& rules, bool lossless,
                    QObject* owner) {
    auto* model = new AlertsModel(owner);
    model->show(awaiting, rules, lossless);
    return model;
}

// An empty string means the check passed. It still goes into the list a check returns, so the
// length of that list does not count failures; only entries with text do.
QString absent(QQuickItem* root, const QString& name) {
    return findNamed(root, name) ? name + QStringLiteral(" shown where it must not be") : QString();
}

// The mirror of absent, with the same convention: empty when the item is there.
QString shown(QQuickItem* root, const QString& name) {
    return findNamed(root, name) ? QString() : name + QStringLiteral(": not shown");
}

// The banner's veil of a tint over the window, probed inside its leading edge.
QString bannerProbe(const QImage& image, QQuickItem* root, const QString& tint) {
    QQuickItem* banner = findNamed(root, QStringLiteral("reviewBanner"));
    if (!banner) return QStringLiteral("reviewBanner: not shown");
    // The probed point is 6 in from the banner's left edge and 6 above its bottom, in the banner's
    // own coordinates.
    const QPointF at(6, banner->height() - 6);
    // The ground is sampled 6 below the banner, at the same x, where no veil lies over it. Image
    // pixels are scene units times the device pixel ratio: for a banner 80 high at scene (20, 100)
    // and a ratio of 2, local (6, 86) becomes scene (26, 186) and pixel (52, 372).
    const QPointF behind = banner->mapToScene(QPointF(at.x(), banner->height() + 6)) * image.devicePixelRatio();
    const QColor ground = image.pixelColor(behind.toPoint());
    const QColor veil = token(tint);
    // The veil covers 13 percent: a ground channel of 1.0 under a tint channel of 0.2 gives 0.87 +
    // 0.026 = 0.896. Both factors must change together to keep their sum at 1. Mixing from the
    // sampled ground lets the same check serve each look.
    const auto mix = [](double g, double v) { return g * (1 - 0.13) + v * 0.13; };
    const QColor expected = QColor::fromRgbF(static_cast<float>(mix(ground.redF(), veil.redF())),
                                             static_cast<float>(mix(ground.greenF(), veil.greenF())),
                                             static_cast<float>(mix(ground.blueF(), veil.blueF())));
    return probe(image, banner, at, expected, QStringLiteral("review banner fill ") + tint);
}

// Every row spans the list, but what it shows keeps to the banner's column:
// on a wide screen the mark, the name and the decision stay one glance.
QStringList rowsKeepToTheBannersColumn(QQuickItem* root) {
    // Used by the review and decisions shots; the filter-off and compact shots do not check the
    // column.
    QQuickItem* banner = findNamed(root, QStringLiteral("reviewBanner"));
    if (!banner) return {QStringLiteral("reviewBanner: not shown")};
    // Taken in scene coordinates, because the banner and the row parts have different parents and
    // their own x values cannot be compared.
    const QRectF column = banner->mapRectToScene(QRectF(0, 0, banner->width(), banner->height()));
    // Only items with these names are measured. A new part of a row has to be added here, or
    // nothing holds it to the column.
    static const QSet<QString> rowParts{QStringLiteral("appIcon"),          QStringLiteral("ruleIcon"),
                                        QStringLiteral("connectionsBadge"), QStringLiteral("allowButton"),
                                        QStringLiteral("denyButton"),       QStringLiteral("actionBadge"),
                                        QStringLiteral("awaitingHeader"),   QStringLiteral("caughtUpRow")};
    QStringList found;
    // A std::function rather than auto, because the lambda calls itself by name.
    const std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        // A hidden item ends its branch: its children are hidden with it, and their places say
        // nothing about what the user sees.
        if (!item->isVisible()) return;
        if (rowParts.contains(item->objectName())) {
            // A heading spans its list item; its title and count are what it shows.
            QQuickItem* part = item->objectName() == QStringLiteral("awaitingHeader") ? item->childItems().value(0) : item;
            // For a heading, the first child must be the item that holds the title and count,
            // since its box is the one measured.
            const QRectF box = part->mapRectToScene(QRectF(0, 0, part->width(), part->height()));
            // Only left and right are compared, with half a unit of slack for fractional layout.
            // With a column of 100 to 700, a part starting at 99.6 passes and one starting at 99.4
            // is reported.
            if (box.left() < column.left() - 0.5 || box.right() > column.right() + 0.5) {
                found << QStringLiteral("%1 stands at %2-%3, outside the banner's column %4-%5")
                             .arg(item->objectName())
                             .arg(box.left())
                             .arg(box.right())
                             .arg(column.left())
                             .arg(column.right());
            }
            // A named part is judged as a whole, so what lies inside it, such as a button's label,
            // is not visited and cannot report the same misplacement again.
            return;
        }
        for (QQuickItem* child : item->childItems()) visit(child);
    };
    // The list is also empty when no named part is visible, so the shots check separately that the
    // rows' parts are shown.
    visit(root);
    return found;
}

}  // namespace

// The window's section that shows the alerts.
constexpr int alertsSection = 4;

// Renders four shots of the screen and returns what their checks found. Here look only goes into
// the file names; the theme is not switched, and the expected colours come from token() at the
// time of each check. The models and fixtures made here become children of owner, which must
// outlive the renders and frees them.
QStringList renderAlertsShots(Renderer& renderer, const QString& look, QObject* owner) {
    app::testing::installQuietIcons(renderer.engine());
    // The rows tint under the pointer; the shots show them at rest.
    const QPoint pointer = QCursor::pos();
    QCursor::setPos(-1000, -1000);
    // Failures are gathered rather than returned at once, so one bad shot does not keep the later
    // ones from being rendered.
    QStringList failures;
    // Taking a plain QObject pointer makes each variant hold that type, whichever model or fixture
    // is passed in.
    const auto object = [](QObject* o) { return QVariant::fromValue(o); };

    // Keeps the fixture's default status, which the first shot relies on to show the filter as
    // off.
    auto* idle = new FixtureFirewall;
    idle->setParent(owner);
    auto* enabled = new FixtureFirewall;
    enabled->setParent(owner);
    // Set before a screen is bound to it; the three later shots share this object.
    enabled->status = FirewallStatusObject::Enabled;
    auto* rules = new FixtureRules;
    rules->setParent(owner);
    // Given to the three shots that have rows; the filter-off shot passes an empty set.
    const QSet<QString> mayBeCut{QStringLiteral("rowName"), QStringLiteral("signerValue"),
                                 QStringLiteral("identityLine"), QStringLiteral("scopeLine"),
                                 QStringLiteral("endpointsSummary")};

    // Nothing recorded, nothing decided, the filter off.
    failures << renderer.render(
        {QStringLiteral("alerts-filter-off-%1.png").arg(look),
         alertsModule,
         QStringLiteral("AlertsScreen"),
         {{"alerts", object(alerts({}, {}, true, owner))},
          {"review", object(review(0, "Monitoring — nothing recorded yet",
                                   "No connections recorded yet. As long as the filter is on, apps show up here as "
                                   "they reach the network — without a prompt for each one.",
                                   owner))},
          {"rules", object(rules)},
          {"firewall", object(idle)}},
         QSize(900, 620),
         {},
         [](const QImage& image, QQuickItem* root) {
             // With the filter off the list gives way to the filterOff item, and phase 0 carries
             // the neutral ink3 tint.
             QStringList found{absent(root, QStringLiteral("alertsList")), bannerProbe(image, root, QStringLiteral("ink3"))};
             QQuickItem* empty = findNamed(root, QStringLiteral("filterOff"));
             // Returns here because there is no accent to read without the item; what was found
             // before is kept.
             if (!empty) return found << QStringLiteral("filterOff: not shown");
             if (empty->property("accent").value<QColor>() != token(QStringLiteral("amber"))) {
                 found << QStringLiteral("the filter-off state is not amber");
             }
             return found;
         }});

    // Ready to review: the banner over two applications, no rules yet.
    failures << renderer.renderScreen(
        alertsSection,
        {QStringLiteral("alerts-review-%1.png").arg(look),
         alertsModule,
         QStringLiteral("AlertsScreen"),
         {{"alerts", object(alerts(twoAwaiting, {}, true, owner))},
          {"review", object(review(2, "Monitoring — ready to review",
                                   "2 apps are waiting for a decision, out of 3 apps · 9 connections in the last "
                                   "minute (recording since Today, 09:41). Apps you haven’t decided on are allowed "
                                   "through and recorded.",
                                   owner))},
          {"rules", object(rules)},
          {"firewall", object(enabled)}},
         QSize(900, 620),
         mayBeCut,
         [](const QImage& image, QQuickItem* root) {
             // Apps are waiting and no rules exist, so the rows carry their badge while the
             // decisions heading and the caught-up row must both be missing.
             QStringList found{bannerProbe(image, root, QStringLiteral("amber")),
                               shown(root, QStringLiteral("connectionsBadge")),
                               absent(root, QStringLiteral("decisionsHeader")),
                               absent(root, QStringLiteral("caughtUpRow"))};
             QQuickItem* allow = findNamed(root, QStringLiteral("allowButton"));
             // A missing button and a disabled one count alike: a decision must be possible here,
             // with the default rules fixture. The compact shot expects the opposite.
             if (!allow || !allow->isEnabled()) found << QStringLiteral("no enabled Allow button");
             return found;
         },
         {},
         [](const QImage&, QQuickItem* root) { return rowsKeepToTheBannersColumn(root); }});

    // Caught up, with the user's decisions listed.
    failures << renderer.renderScreen(
        alertsSection,
        {QStringLiteral("alerts-decisions-%1.png").arg(look),
         alertsModule,
         QStringLiteral("AlertsScreen"),
         {{"alerts", object(alerts({}, decisions, true, owner))},
          {"review", object(review(3, "Monitoring — caught up",
                                   "Every app in the current record has a decision — 4 apps · 12 connections in the "
                                   "last minute (recording since Today, 09:41). New apps are added here as they "
                                   "appear.",
                                   owner))},
          {"rules", object(rules)},
          {"firewall", object(enabled)}},
         QSize(900, 620),
         mayBeCut,
         [](const QImage& image, QQuickItem* root) {
             // The reverse of the review shot: nothing waits and decisions exist, so the caught-up
             // row takes the place of the waiting apps, and no Allow button may remain.
             return QStringList{bannerProbe(image, root, QStringLiteral("teal")),
                                shown(root, QStringLiteral("caughtUpRow")),
                                shown(root, QStringLiteral("decisionsHeader")),
                                absent(root, QStringLiteral("allowButton"))};
         },
         {},
         [](const QImage&, QQuickItem* root) { return rowsKeepToTheBannersColumn(root); }});

    // Compact: names over identities, no counts; the rules saved but not
    // enforced, and read-only, so no decision can be placed.
    auto* unsynced = new FixtureRules;
    // A second fixture instead of a change to the first, whose defaults the earlier shots were
    // built on and whose screens may still be bound to it.
    unsynced->setParent(owner);
    // This flag and the detail below it describe rules that are saved but not in force; the check
    // for notEnforcedBanner depends on them.
    unsynced->extensionSynced = false;
    unsynced->notEnforcedDetail =
        QStringLiteral("The rules could not be written where the filter reads them. Brackenfold tries again every "
                       "5 seconds.");
    failures << renderer.render(
        {QStringLiteral("alerts-compact-%1.png").arg(look),
         alertsModule,
         QStringLiteral("AlertsScreen"),
         {{"alerts", object(alerts(twoAwaiting, decisions, false, owner))},
          {"review", object(review(1, "Lockdown — warming up",
                                   "3 apps · 9 connections in the last minute (recording since Today, 09:41). Still "
                                   "building an initial record. Review the full set once it stabilizes.",
                                   owner))},
          {"rules", object(unsynced)},
          {"firewall", object(enabled)}},
         QSize(560, 900),
         mayBeCut,
         [](const QImage& image, QQuickItem* root) {
             // Phase 1 shares the amber tint with phase 2. Both lists are filled, so the decisions
             // heading must appear although apps are still waiting.
             QStringList found{bannerProbe(image, root, QStringLiteral("amber")),
                               absent(root, QStringLiteral("connectionsBadge")),
                               shown(root, QStringLiteral("notEnforcedBanner")),
                               shown(root, QStringLiteral("decisionsHeader"))};
             QQuickItem* allow = findNamed(root, QStringLiteral("allowButton"));
             // The button must be present and disabled; leaving it out of the row fails this check
             // as well.
             if (!allow || allow->isEnabled()) found << QStringLiteral("Allow is not disabled while read-only");
             QQuickItem* name = findNamed(root, QStringLiteral("rowName"));
             QQuickItem* signer = findNamed(root, QStringLiteral("signerBadge"));
             // y() is relative to the parent, so the comparison holds only while both items share
             // a container. With the name at 8 and 18 high, the signer has to start at 26 or lower
             // down; beside the name, as in a wide row, it would start above that.
             if (!name || !signer || signer->y() < name->y() + name->height()) {
                 found << QStringLiteral("the signer is not below the name");
             }
             return found;
         }});

    // Reached whatever the checks found, since no failure returns early, so the user's pointer
    // goes back to where it was.
    QCursor::setPos(pointer);
    return failures;
}

}  // namespace brackenfold::app::screens
