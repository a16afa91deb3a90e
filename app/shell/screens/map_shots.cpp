// The connection map at the window's size with home in Germany: allowed
// connections to the United States, blocked ones to Germany, some awaiting
// review to Japan and one to a private address; Germany opened with its
// breakdown panel; the map without its country database; an empty feed with
// the filter off; and a window too low for the map, where it scrolls.

#include <QCoreApplication>
#include <QEvent>
#include <QQuickItem>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <cmath>

#include "app/map/map_geometry.hpp"
#include "app/map/map_model.hpp"
#include "app/shell/screens/fixtures.hpp"
#include "app/shell/screens/screen_checks.hpp"
#include "app/shell/screens/shot_areas.hpp"

// Renders the map screen in five states, saves each under a name carrying the look, and returns
// the complaints of the checks run on the result. Hand-made flows and a fixed country lookup go
// into a map model, which is passed to the QML screen together with a firewall fixture and a
// frozen frame time. Checks then search the item tree by object name or probe pixels, and answer
// with an empty string when satisfied. The first, second and last shots share one model, so a
// selection made for one can reach the next, and the order of the steps between them matters.
Q_IMPORT_QML_PLUGIN(Brackenfold_MapPlugin)

namespace brackenfold::app::screens {

namespace {

const QString mapModule = QStringLiteral("Brackenfold.Map");
// The last shot keeps this width but is only 300 high, which forces the scrolling layout.
const QSize windowSize(1180, 726);
// A still frame: the comets stand where this moment puts them.
constexpr double frameTime = 804'400'123.4;

// Pairs an address with the country code the lookup answers for it. Both pointers refer to string
// literals, so the table can be read for as long as the program runs.
struct Destination {
    const char* ip;
    const char* country;
};

// Documentation addresses stand for the three countries.
const Destination destinations[] = {
    {"192.0.2.10", "US"}, {"192.0.2.11", "US"}, {"198.51.100.20", "DE"}, {"198.51.100.21", "DE"},
    {"203.0.113.30", "JP"},
};

// Returns one of two lookups created on the first call and kept until the program ends.
// fixtureModel passes on their address, so a lookup built on the stack here would leave the model
// with a dangling pointer.
const CountryLookup& fixtureCountries(bool available) {
    static const CountryLookup present(true, [](const std::string& address) -> std::optional<std::string> {
        for (const Destination& destination : destinations) {
            if (address == destination.ip) return std::string(destination.country);
        }
        return std::nullopt;
    });
    // The false flag sets this lookup apart from one that merely fails to know an address: the
    // shot built on it expects the missing database message.
    static const CountryLookup missing(false, [](const std::string&) { return std::nullopt; });
    return available ? present : missing;
}

// Builds one flow last seen four seconds before the fixed time. Pass an empty string, not null,
// for a missing signing id or host: the first character is read to decide whether the optional
// field is set at all.
shared::SharedFlow flow(std::uint64_t id, const char* process, const char* signingId, const char* host, const char* ip,
                        const char* state, std::uint64_t bytes) {
    shared::SharedFlow f;
    f.id = id;
    f.processName = process;
    if (*signingId) f.signingId = std::string(signingId);
    if (*host) f.host = std::string(host);
    f.ip = ip;
    f.port = 443;
    f.proto = "tcp";
    f.bytesIn = bytes;
    // Whole-number division: 20,000 bytes in give 2,500 out, and a blocked flow with 0 in gives 0
    // out.
    f.bytesOut = bytes / 8;
    f.lastSeenMs = fixedNowMs - 4'000;
    f.state = state;
    return f;
}

// 30 allowed to the United States, 12 blocked to Germany, 3 awaiting
// review to Japan, one to a private address.
std::vector<shared::SharedFlow> fixtureFlows() {
    std::vector<shared::SharedFlow> flows;
    // One counter runs through all the groups below, so the ids go from 1 to 46 without a repeat.
    std::uint64_t id = 1;
    for (int i = 0; i < 30; ++i) {
        // Every third flow, starting with the first, belongs to git: 10 of the 30, leaving 20 for
        // the browser.
        const bool browser = i % 3 != 0;
        // Odd turns have a host name and even ones have none, and the two addresses alternate with
        // them. Both addresses are in the table as US, so all 30 count towards one country.
        flows.push_back(flow(id++, browser ? "firefox-esr" : "git", browser ? "org.debian.firefox-esr" : "org.debian.git",
                             i % 2 ? "github.com" : "", i % 2 ? "192.0.2.10" : "192.0.2.11", "allowed", 20'000));
    }
    for (int i = 0; i < 12; ++i) {
        // Splits the 12 flows into 7 for tracker-agent, 3 for firefox-esr and 2 for
        // update-notifier. The selected shot expects exactly these 3 applications and 12
        // connections, so its text must change along with this split.
        const char* process = i < 7 ? "tracker-agent" : (i < 10 ? "firefox-esr" : "update-notifier");
        const char* signer = i < 7 ? "" : (i < 10 ? "org.debian.firefox-esr" : "org.debian.update-notifier");
        // Turns 0 to 3 and 7 to 9 have a host; 4 to 6 and 10 to 11 have none, so the breakdown
        // also gets connections known by address alone.
        const char* host = i < 4 ? "telemetry.example.de" : (i < 7 ? "" : (i < 10 ? "ads.example.net" : ""));
        flows.push_back(flow(id++, process, signer, host, i % 2 ? "198.51.100.20" : "198.51.100.21", "denied", 0));
    }
    for (int i = 0; i < 3; ++i) {
        flows.push_back(flow(id++, "syncthing", "", "relay.example.jp", "203.0.113.30", "pending", 1'024));
    }
    // This address is missing from the destinations table, so it adds to the flows but to no
    // country.
    flows.push_back(flow(id++, "cupsd", "", "", "10.0.0.1", "allowed", 512));
    return flows;
}

// Builds a model from fixed flows, a fixed clock and home region DE. It belongs to the owner
// through Qt's parent link, so callers don't delete it.
MapModel* fixtureModel(std::vector<shared::SharedFlow> flows, bool databaseAvailable, QObject* owner) {
    const LiveSnapshot snapshot(std::move(flows), {});
    // The subscription calls its handler at once, without waiting for an event loop. It captures
    // the snapshot by value because the local one is gone when this function returns.
    auto* model = new MapModel({[snapshot](QObject&, const SnapshotHandler& handler) { handler(snapshot); },
                                &fixtureCountries(databaseAvailable), [] { return fixedNowMs; }, "DE"},
                               owner);
    return model;
}

// The status is set once here and the owner deletes the object, so a shot that needs another
// status takes another fixture.
FixtureFirewall* firewall(FirewallStatusObject::Value status, QObject* owner) {
    auto* fixture = new FixtureFirewall;
    fixture->setParent(owner);
    fixture->status = status;
    return fixture;
}

// Passes when the text contains the expected piece, so a long line such as the subtitle can be
// checked in parts. A missing item gets a message of its own rather than counting as empty text.
QString textOf(QQuickItem* root, const QString& name, const QString& expected) {
    QQuickItem* item = findNamed(root, name);
    if (!item) return name + QStringLiteral(": not shown");
    const QString text = item->property("text").toString();
    // The three-argument form of arg fills all places in one pass, so a percent sign in the shown
    // text is not taken for another place to fill.
    return text.contains(expected) ? QString() : QStringLiteral("%1 reads \"%2\", not \"%3\"").arg(name, text, expected);
}

// The core of a country's dot, where the canvas projects it.
QString dotProbe(const QImage& image, QQuickItem* root, double lat, double lon, const QString& colour,
                 const QString& what) {
    QQuickItem* canvas = findNamed(root, QStringLiteral("mapCanvas"));
    if (!canvas) return QStringLiteral("no map canvas");
    // The point is worked out from the canvas's current size and is in the canvas's own
    // coordinates, which is why the canvas, not the root, goes to the probe.
    const MapXY at = MapRect::of({canvas->width(), canvas->height()}).project(lat, lon);
    return probe(image, canvas, {at.x, at.y}, token(colour), what);
}

QString absent(QQuickItem* root, const QString& name) {
    return findNamed(root, name) ? name + QStringLiteral(" shown where it must not be") : QString();
}

QString present(QQuickItem* root, const QString& name) {
    return findNamed(root, name) ? QString() : name + QStringLiteral(": not shown");
}

// The list of a panel too short for it ends after a whole row, not through one.
QString wholeRowsAtRest(QQuickItem* root) {
    QQuickItem* list = findNamed(root, QStringLiteral("breakdownList"));
    if (!list) return QStringLiteral("no breakdown list");
    // The rows are children of the list's content item, which moves as the list scrolls, and not
    // of the list itself.
    auto* content = list->property("contentItem").value<QQuickItem*>();
    for (QQuickItem* row : content->childItems()) {
        if (!row->isVisible()) continue;
        // Mapping into the list takes the scroll position into account, so start and end are
        // measured from the list's visible top edge.
        const qreal start = row->mapToItem(list, {0, 0}).y();
        const qreal end = start + row->height();
        // A row fails when it begins above the bottom edge and ends below it, with half a pixel of
        // slack on both sides. In a list 200 high, a row from 180 to 200.4 passes and one from 180
        // to 220 fails.
        if (start < list->height() - 0.5 && end > list->height() + 0.5)
            return QStringLiteral("the breakdown list's edge (%1) cuts a row in half (%2 to %3)")
                .arg(list->height())
                .arg(start)
                .arg(end);
    }
    return {};
}

// The panel floats: black at 0.28, blurred 14, 4 down, under the whole panel.
QString shadowOf(QQuickItem* root) {
    QQuickItem* shadow = findNamed(root, QStringLiteral("breakdownShadow"));
    QQuickItem* panel = findNamed(root, QStringLiteral("breakdownPanel"));
    if (!shadow || !panel) return QStringLiteral("the breakdown panel casts no shadow");
    // Panel and shadow may have different origins, so the panel's box is converted to the shadow's
    // coordinates before the two are compared.
    const QRectF box = panel->mapRectToItem(shadow, QRectF(0, 0, panel->width(), panel->height()));
    if (shadow->property("panel").toRectF() != box) return QStringLiteral("the shadow is not under the panel");
    // Compared without tolerance: these have to be the plain figures, and a value still on its way
    // to 0.28 would fail.
    if (shadow->property("strength").toReal() != 0.28 || shadow->property("blur").toReal() != 14 ||
        shadow->property("offsetY").toReal() != 4) {
        return QStringLiteral("the panel's shadow is not black 0.28, 14 soft, 4 down");
    }
    return {};
}

}  // namespace

// The window's section that shows the map.
constexpr int mapSection = 2;

// Returns the complaints of all five shots in one list. The owner becomes the parent of the models
// and firewall fixtures, so it has to live until the last render is done.
QStringList renderMapShots(Renderer& renderer, const QString& look, QObject* owner) {
    QStringList failures;
    // Object names of items whose text may be shortened in shots with the map. The two shots that
    // show a message card pass an empty set instead.
    const QSet<QString> mayBeCut{QStringLiteral("appName"), QStringLiteral("appRole"),
                                 QStringLiteral("endpointLabel"), QStringLiteral("endpointAddress"),
                                 QStringLiteral("countryName")};
    auto* enabled = firewall(FirewallStatusObject::Enabled, owner);
    auto* idle = firewall(FirewallStatusObject::Idle, owner);

    MapModel* model = fixtureModel(fixtureFlows(), true, owner);
    // The keys are the screen's QML property names. The frame time goes into every shot, so the
    // moving comets are drawn at the same place on each run.
    const auto screen = [&](MapModel* shown, QObject* filter) {
        return QVariantMap{{QStringLiteral("model"), QVariant::fromValue(shown)},
                           {QStringLiteral("firewall"), QVariant::fromValue(filter)},
                           {QStringLiteral("frameTime"), frameTime}};
    };

    failures << renderer.renderScreen(
        mapSection,
        {QStringLiteral("map-%1.png").arg(look), mapModule, QStringLiteral("MapScreen"), screen(model, enabled),
         windowSize, mayBeCut, [](const QImage& image, QQuickItem* root) {
             // The 45 connections are 30 + 12 + 3, and the private address is the one not placed.
             // No fixture flow has a state besides allowed, denied and pending, so the Closed
             // legend has to stay away.
             return QStringList{
                 dotProbe(image, root, 39.5, -98.5, QStringLiteral("teal"), QStringLiteral("United States dot")),
                 dotProbe(image, root, 51, 10, QStringLiteral("coral"), QStringLiteral("Germany dot")),
                 dotProbe(image, root, 36.5, 138.5, QStringLiteral("amber"), QStringLiteral("Japan dot")),
                 textOf(root, QStringLiteral("mapSubtitle"),
                        QStringLiteral("45 connections across 3 countries · 1 connection not placed")),
                 textOf(root, QStringLiteral("mapSubtitle"), QStringLiteral("arcs start from your region (DE)")),
                 present(root, QStringLiteral("legend.Allowed")),
                 present(root, QStringLiteral("legend.Blocked")),
                 present(root, QStringLiteral("legend.Awaiting")),
                 absent(root, QStringLiteral("legend.Closed")),
                 present(root, QStringLiteral("mapAttribution")),
                 absent(root, QStringLiteral("emptyCard")),
             };
         }});

    // The last screen's map goes at the next deferred delete and closes any
    // panel as it goes; let it go before opening one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    model->toggleSelection(QStringLiteral("DE"));
    failures << renderer.renderScreen(
        mapSection,
        {QStringLiteral("map-selected-%1.png").arg(look), mapModule, QStringLiteral("MapScreen"),
         screen(model, enabled), windowSize, mayBeCut,
         [](const QImage&, QQuickItem* root) {
             // The 3 applications and 12 connections are the blocked flows to Germany. The badge
             // is checked for its multiplication sign alone, not for the number beside it.
             return QStringList{
                 present(root, QStringLiteral("breakdownPanel")),
                 textOf(root, QStringLiteral("summaryLine"), QStringLiteral("3 applications · 12 connections")),
                 textOf(root, QStringLiteral("countBadge"), QStringLiteral("×")),
                 present(root, QStringLiteral("footnote")),
                 shadowOf(root),
                 wholeRowsAtRest(root),
             };
         },
         // A map that went before may have closed the panel on its way out.
         [model](QQuickItem*) {
             // Toggling is done only when nothing is selected; with Germany still open, a second
             // toggle would close the panel this shot is about.
             if (model->selectedIso().isEmpty()) model->toggleSelection(QStringLiteral("DE"));
         }});

    // Uses the same flows with the other lookup, which takes a second model because the lookup is
    // handed over at construction. Without a map there must be no attribution either.
    failures << renderer.render(
        {QStringLiteral("map-no-database-%1.png").arg(look), mapModule, QStringLiteral("MapScreen"),
         screen(fixtureModel(fixtureFlows(), false, owner), enabled), windowSize, {},
         [](const QImage&, QQuickItem* root) {
             return QStringList{textOf(root, QStringLiteral("emptyTitle"), QStringLiteral("Location database missing")),
                                absent(root, QStringLiteral("mapAttribution"))};
         }});

    // No flows and an idle filter, but with the database present, so that a missing database can't
    // be the reason for the card.
    failures << renderer.render(
        {QStringLiteral("map-filter-off-%1.png").arg(look), mapModule, QStringLiteral("MapScreen"),
         screen(fixtureModel({}, true, owner), idle), windowSize, {}, [](const QImage&, QQuickItem* root) {
             return QStringList{textOf(root, QStringLiteral("emptyTitle"), QStringLiteral("Filter is off")),
                                textOf(root, QStringLiteral("mapSubtitle"),
                                       QStringLiteral("Connections plotted by destination country"))};
         }});

    failures << renderer.render(
        {QStringLiteral("map-short-%1.png").arg(look), mapModule, QStringLiteral("MapScreen"), screen(model, enabled),
         QSize(windowSize.width(), 300), mayBeCut, [](const QImage&, QQuickItem* root) -> QStringList {
             QQuickItem* canvas = findNamed(root, QStringLiteral("mapCanvas"));
             // The layout is tested before the height, so a screen that failed to switch to
             // scrolling is reported as that and not as a wrong size.
             if (!findNamed(root, QStringLiteral("mapScroll"))) return {QStringLiteral("no scrolling layout")};
             if (!canvas || std::abs(canvas->height() - 200) > 0.5) return {QStringLiteral("the map is not 200 high")};
             return {};
         }});
    return failures;
}

}  // namespace brackenfold::app::screens
