// The live monitor's pieces, each rendered from fixture properties at the
// widths where it changes: the figure strip, the list toolbar, a category
// header, application rows and endpoint rows (a denied endpoint, a merged
// one, a NAT64 address, a telemetry tag, an unsigned program). Then the
// whole screen over a view model fed six programs in four categories at the
// fixed time: at three widths, empty for each filter status, narrowed to
// nothing, flat, scrolled under a pinned header and with each selection;
// and a list of two thousand rows scrolled end to end on a bounded number
// of rows.

#include <QColor>
#include <QCursor>
#include <QImage>
#include <QQuickItem>
#include <QVariantList>
#include <QVariantMap>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <QPointer>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <set>
#include <vector>

#include "app/monitor/icons/quiet_icons.hpp"
#include "app/monitor/monitor_test_feed.hpp"
#include "app/monitor/monitor_view_model.hpp"
#include "app/services/live/flow_status.hpp"
#include "app/services/rules/rules_test_support.hpp"
#include "app/shell/screens/fixtures.hpp"
#include "app/shell/screens/screen_checks.hpp"
#include "app/shell/screens/shot_areas.hpp"

// Renders the monitor's parts and then its whole screen to images, and returns what the checks on
// them complain about. Single parts get plain property maps, while whole screens get a
// MonitorFixture, which pushes flows through a real view model. Checks find items by object name,
// compare properties or probe pixels, and answer with an empty string when satisfied.
// renderMonitorShots is the way in: it installs the icons and moves the pointer away before the
// first shot and puts the pointer back after the last. The shots that select something come after
// the others drawn from the same view model, because a selection stays in it.
Q_IMPORT_QML_PLUGIN(Brackenfold_IconsPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_MonitorPlugin)

namespace brackenfold::app::screens {

namespace {

const QString monitorModule = QStringLiteral("Brackenfold.Monitor");
// The window's section that shows the monitor.
constexpr int monitorSection = 1;

// The name goes into the image's file name, the width sets the shot's size, and size is the class
// number handed to the QML property of that name: 0 for compact, 1 for regular, 2 for wide.
struct Width {
    const char* name;
    int width;
    int size;
};

// One width in each class, at the edges the monitor meets most.
const Width widths[] = {{"compact", 560, 0}, {"regular", 800, 1}, {"wide", 1200, 2}};

// Wraps the numbers one by one as variants, the form in which a list can be passed as a QML
// property.
QVariantList series(std::initializer_list<double> values) {
    QVariantList list;
    for (const double value : values) list << value;
    return list;
}

// Returns the strip's four cards. Their names also serve as lookup keys, since checks search for
// kpi.Live connections and kpi.Blocked, so renaming a card here means changing those checks too.
QVariantList kpis() {
    // An accent given as empty braces becomes an invalid variant, which leaves the card without a
    // colour of its own. Live connections is the one card marked live, and the strip's check looks
    // for a live dot.
    const auto kpi = [](const char* name, const char* value, QVariant accent, const char* help, QVariantList spark,
                        bool live) {
        return QVariantMap{{"name", QString::fromUtf8(name)}, {"value", QString::fromUtf8(value)},
                           {"accent", accent},           {"help", QString::fromUtf8(help)},
                           {"spark", spark},             {"live", live}};
    };
    return {
        kpi("Live connections", "38", {}, "Connections open right now.", series({31, 34, 33, 36, 35, 38}), true),
        kpi("Blocked", "4", token("coral"), "Connections dropped in the last minute.", series({0, 1, 1, 2, 4, 4}), false),
        kpi("Apps", "6", {}, "Programs with traffic in the last minute.", series({6, 6, 6, 6, 6, 6}), false),
        kpi("Received", "18.4 MB", token("accent"), "Bytes received in the last minute.", series({2, 5, 3, 8, 6, 9}), false),
    };
}

// Probes at a point of a named item, in a colour token.
QString probeAt(const QImage& image, QQuickItem* root, const QString& name, QPointF at, const QString& colour) {
    // The search starts at the given root, so passing a single row finds the bar or tag inside
    // that row and not a namesake in another. The point is in the found item's own coordinates.
    QQuickItem* item = findNamed(root, name);
    if (!item) return name + QStringLiteral(": not shown");
    return probe(image, item, at, token(colour), name + QStringLiteral(" ") + colour);
}

// A translucent token over an opaque colour, as a fill shows on its ground.
QColor over(const QString& top, const QColor& ground) {
    // Blends channel by channel: the tint's share is its alpha and the ground gets the rest. With
    // alpha 0.25, a tint of 0.8 over a ground of 0.4 gives 0.2 + 0.3 = 0.5. The result is opaque,
    // so it can serve as the ground for a further layer.
    const QColor tint = token(top);
    const float a = tint.alphaF();
    return QColor::fromRgbF(tint.redF() * a + ground.redF() * (1.0F - a), tint.greenF() * a + ground.greenF() * (1.0F - a),
                            tint.blueF() * a + ground.blueF() * (1.0F - a));
}

// The expected colour of a tint lying directly on the window. Where something else lies between,
// such as a selected row, nest the calls: first the row on the window, then the badge over that.
QColor onWindow(const QString& top) { return over(top, token(QStringLiteral("win"))); }

// The fill of a pill or badge, probed just inside its leading end.
QString fillProbe(const QImage& image, QQuickItem* root, const QString& name, const QColor& expected) {
    // The expected colour has to be the finished blend, not the translucent token, because the
    // image holds what is left after all the layers are drawn.
    QQuickItem* item = findNamed(root, name);
    if (!item) return name + QStringLiteral(": not shown");
    return probe(image, item, {3, item->height() / 2}, expected, name + QStringLiteral(" fill"));
}

// Allows half a pixel either way: for an expected 176, a width of 176.4 passes and 176.6 is
// reported.
QString widthCheck(QQuickItem* root, const QString& name, double expected) {
    QQuickItem* item = findNamed(root, name);
    if (!item) return name + QStringLiteral(": not shown");
    if (std::abs(item->width() - expected) <= 0.5) return {};
    return QStringLiteral("%1 is %2 wide, not %3").arg(name).arg(item->width()).arg(expected);
}

// With no rows listed the cards stand where the list would show them: under
// the toolbar, not above it.
QString stripUnderToolbar(QQuickItem* root) {
    // A missing strip or toolbar is a failure here, unlike in listAtItsTop, because this check is
    // used where both have to be on the screen.
    QQuickItem* strip = findNamed(root, QStringLiteral("kpiStripOnTop"));
    QQuickItem* toolbar = findNamed(root, QStringLiteral("monitorToolbar"));
    if (!strip || !toolbar) return QStringLiteral("no strip or no toolbar over an empty list");
    // Both edges are taken in scene coordinates, since the two items need not share a parent. A
    // strip that starts exactly at the toolbar's lower edge passes.
    if (strip->mapToScene({0, 0}).y() < toolbar->mapToScene({0, toolbar->height()}).y())
        return QStringLiteral("the cards stand above the toolbar while the list is empty");
    return {};
}

// Until the user scrolls, the list shows its top, the whole strip of cards
// included, whether or not a row is selected.
QString listAtItsTop(QQuickItem* root) {
    // Stays silent when there is no strip or list to measure. The caller tests for the strip
    // separately, so its absence is reported once and not twice.
    QQuickItem* strip = findNamed(root, QStringLiteral("kpiStripInList"));
    QQuickItem* list = findNamed(root, QStringLiteral("monitorList"));
    if (!strip || !list) return {};
    // The position inside the list includes the scrolling: 0 means the top is in view, and a list
    // scrolled down by 20 gives -20 and fails.
    const qreal top = strip->mapToItem(list, {0, 0}).y();
    if (std::abs(top) <= 0.5) return {};
    return QStringLiteral("the list does not show its top: the cards start %1 from it").arg(top);
}

// A name may belong to several items in a full screen, so this passes only when the search finds
// none of them under the root.
QString absent(QQuickItem* root, const QString& name) {
    return findNamed(root, name) ? name + QStringLiteral(" shown where it must not be") : QString();
}

// Each piece is shot at a fixed height; one that needs more is squeezed.
Probes withFitCheck(Probes probes) {
    // Wraps a shot's own checks in a new function that runs them first and then adds the height
    // test. The single parts get this through the render helper in renderMonitorShots; whole
    // screens go to the renderer directly and are not tested for it.
    return [probes = std::move(probes)](const QImage& image, QQuickItem* root) {
        // The two category shots come without checks, and an empty function must not be called, so
        // those start from an empty list.
        QStringList found = probes ? probes(image, root) : QStringList();
        // Implicit height is what the content asks for and height is what the shot gives it. An
        // endpoint row shot at 34 that asks for 40 is reported, while up to half a pixel more is
        // let through.
        if (root->implicitHeight() > root->height() + 0.5) {
            found << QStringLiteral("squeezed: needs %1 high, has %2").arg(root->implicitHeight()).arg(root->height());
        }
        return found;
    };
}

// Base properties for an endpoint row. Callers insert their own map over it, and Qt's insert
// replaces the values of keys already present, which is how the NAT64 and IPv6 rows get other
// addresses.
QVariantMap endpoint(const char* title, int status) {
    return {{"title", QString::fromUtf8(title)}, {"status", status}, {"port", 443}, {"ip", QStringLiteral("192.0.2.44")},
            {"rawIP", QStringLiteral("192.0.2.44")}, {"proto", QStringLiteral("TCP")}, {"geo", QStringLiteral("🇩🇪")},
            {"bytesDown", QStringLiteral("312.4 KB")}};
}

// Base properties for an application row, to be overlaid like those of an endpoint. The signer
// fills both identity fields, so an empty one makes the program unsigned in both. There is no
// decision key here: a row has one only if the caller adds it.
QVariantMap group(const char* name, const char* monogram, const char* signer) {
    return {{"name", QString::fromUtf8(name)},
            {"monogram", QString::fromUtf8(monogram)},
            {"tint", token(QStringLiteral("accent"))},
            {"signer", QString::fromUtf8(signer)},
            {"bundleId", QString::fromUtf8(signer)},
            {"isRecognized", true},
            {"appDescription", QStringLiteral("Web browser from the Debian archive")},
            {"connections", 12},
            {"downTotal", QStringLiteral("4.8 MB")},
            {"upTotal", QStringLiteral("312.0 KB")}};
}

// A monitor view model fed by hand at the fixed time, on rules of its own
// in a temporary directory. Worker builds run when `settle` is called.
class MonitorFixture {
public:
    // The view model takes the rule store's pointer, the dispatcher and the feed's subscription,
    // so those members have to exist first. They do, because members are built in the order they
    // are declared and viewModel_ comes last. Its clock returns the fixed time, whatever the real
    // one says.
    MonitorFixture()
        : viewModel_(std::make_unique<MonitorViewModel>(MonitorViewModel::Services{
              .subscribeToFeed = feed_.subscription(),
              .ruleStore = rules_.get(),
              .dispatcher = world_.dispatcher,
              .now = [] { return fixedNowMs; },
          })) {}

    // Runs the dispatcher's queued work before returning, so the view model has dealt with these
    // flows when the next shot is taken. Without that step a shot could show the state before
    // them.
    void publish(std::vector<shared::SharedFlow> flows) {
        feed_.publish(std::move(flows));
        world_.dispatcher->runUntilIdle();
    }

    // The fixture keeps ownership. A screen is given this bare pointer, so the fixture has to
    // outlive each render that uses it.
    MonitorViewModel* viewModel() const { return viewModel_.get(); }

    // The id of the endpoint to `host` (the first, going down the list).
    QString endpointTo(const std::string& host) const {
        // Looks through the groups the view model has built, so flows have to be published first.
        // The result is the view model's own string id, the kind setSelectedID takes, and not the
        // number in the shared flow. It is empty when no endpoint has that host.
        for (const AppGroupVM& group : viewModel_->groups()) {
            for (const FlowVM& flow : group.flows) {
                if (flow.host == host) return QString::fromStdString(flow.id);
            }
        }
        return {};
    }

private:
    // The order of these four members matters. The store is made by the world, and the view model
    // uses all three before it; on destruction the view model goes first, while what it points to
    // still exists.
    testing::RulesWorld world_;
    std::unique_ptr<RuleStore> rules_ = world_.makeStore();
    testing::SnapshotFeed feed_;
    std::unique_ptr<MonitorViewModel> viewModel_;
};

// One line of a flow table. An absent signing id means an unsigned program and an empty host means
// none is known. The text pointers are not owned, so they have to stay valid until liveFlow has
// copied them.
struct FlowFixture {
    const char* process;
    std::optional<std::string> signingId;
    const char* host;
    const char* ip;
    std::uint16_t port;
    const char* state;
    std::uint64_t bytesIn;
    // Signed by the distribution and unchanged since installed.
    bool distribution = false;
};

// Turns a table line into a shared flow last seen the given number of milliseconds before the
// fixed time. The strings are copied into the flow, so the table may go away afterwards.
shared::SharedFlow liveFlow(std::uint64_t id, const FlowFixture& wanted, std::int64_t ageMs) {
    shared::SharedFlow f;
    f.id = id;
    f.processName = wanted.process;
    f.signingId = wanted.signingId;
    f.signerEvidenceResolved = true;
    f.appleSigned = wanted.distribution;
    // Derived from the flow's id, so two flows of one program have different process ids too: ids
    // 1 and 2 give 401 and 402.
    f.pid = 400 + static_cast<std::int32_t>(id);
    // An empty host leaves the optional field unset, which differs from a host whose name is
    // empty.
    if (*wanted.host != '\0') f.host = std::string(wanted.host);
    f.ip = wanted.ip;
    f.port = wanted.port;
    // Port 53 is DNS, taken here as UDP. In the six programs only systemd-resolved uses it; the
    // rest become TCP.
    f.proto = wanted.port == 53 ? "udp" : "tcp";
    f.bytesIn = wanted.bytesIn;
    // Whole-number division, so 1,200 bytes in give 100 out and 2,480,000 give 206,666.
    f.bytesOut = wanted.bytesIn / 12;
    f.lastSeenMs = fixedNowMs - ageMs;
    f.state = wanted.state;
    return f;
}

// Six programs in four categories: a browser with a blocked endpoint and a
// telemetry host it reached three times, two messengers (one through a
// NAT64 address), two system services and an unsigned script.
std::vector<shared::SharedFlow> sixPrograms(bool withBlocked = true) {
    // Flows of one program repeat its signing id, so the ids of the two programs with several
    // flows are kept in variables rather than typed anew on each line.
    const std::string firefox = "org.mozilla.firefox";
    const std::string signal = "org.whispersystems.signal-desktop";
    // Eleven flows make up the six programs. The three analytics lines have the same host, address
    // and port, so they can merge into one endpoint. In the NAT64 address the last 32 bits,
    // c000:221, are 192.0.2.33. Without withBlocked the tracker becomes allowed, which leaves no
    // denied flow at all.
    const std::vector<FlowFixture> fixtures = {
        {"firefox-esr", firefox, "www.mozilla.org", "192.0.2.10", 443, "allowed", 2'480'000},
        {"firefox-esr", firefox, "ads.tracker.example", "192.0.2.66", 443, withBlocked ? "denied" : "allowed", 0},
        {"firefox-esr", firefox, "www.google-analytics.com", "192.0.2.77", 443, "allowed", 41'000},
        {"firefox-esr", firefox, "www.google-analytics.com", "192.0.2.77", 443, "allowed", 12'000},
        {"firefox-esr", firefox, "www.google-analytics.com", "192.0.2.77", 443, "allowed", 9'000},
        {"signal-desktop", signal, "chat.signal.org", "192.0.2.90", 443, "allowed", 184'000},
        {"signal-desktop", signal, "ipv4only.example.net", "64:ff9b::c000:221", 443, "allowed", 3'100},
        {"telegram-desktop", std::string("ru.keepcoder.Telegram"), "api.telegram.example", "192.0.2.120", 443,
         "pending", 0},
        {"systemd-resolved", std::string("org.debian.systemd.systemd-resolved"), "", "192.0.2.53", 53, "allowed",
         1'200, true},
        {"apt-get", std::string("org.debian.apt.apt-get"), "deb.debian.org", "192.0.2.80", 80, "allowed", 8'400'000,
         true},
        {"backup-sync.sh", std::nullopt, "backup.example.com", "198.51.100.20", 443, "allowed", 640'000},
    };
    std::vector<shared::SharedFlow> flows;
    std::uint64_t id = 1;
    for (const FlowFixture& wanted : fixtures) {
        // Gives every flow its own age, so no two were last seen at the same moment: the first is
        // 2,200 ms old and the eleventh 9,200 ms.
        flows.push_back(liveFlow(id, wanted, 1'500 + 700 * static_cast<std::int64_t>(id)));
        ++id;
    }
    return flows;
}

// The fixture after a minute of snapshots, so the sparklines have a past.
void feedAMinute(MonitorFixture& fixture, bool withBlocked = true) {
    // Built once and published in parts, so a flow keeps its id and age through all the snapshots.
    // Only which flows are present changes.
    const std::vector<shared::SharedFlow> all = sixPrograms(withBlocked);
    for (std::size_t step = 0; step < 12; ++step) {
        // Publishes the first so many flows, with a count that varies from step to step: 4, 11,
        // 10, 9, 8, 7, 6, 5, then 4 again. The largest possible count is 4 + 7 = 11, the whole
        // list; the minimum keeps the range valid should the list become shorter.
        std::vector<shared::SharedFlow> some(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(
                                                                            std::min(all.size(), 4 + (step * 7) % 8)));
        fixture.publish(std::move(some));
    }
    // The whole list comes last, because the shots and their counts rely on all six programs being
    // present.
    fixture.publish(all);
}

// Every visible item under `root` whose QML type is `type`.
std::vector<QQuickItem*> itemsOfType(QQuickItem* root, const char* type) {
    std::vector<QQuickItem*> found;
    // Accepts null, so the result of findNamed can be passed in unchecked. A hidden item ends the
    // search on its branch, as nothing beneath it is visible either.
    if (!root || !root->isVisible()) return found;
    // A QML type's class name carries a generated ending at run time, so only its beginning is
    // compared. A type whose name merely starts with the same letters would be found as well.
    if (QString::fromLatin1(root->metaObject()->className()).startsWith(QLatin1String(type))) found.push_back(root);
    for (QQuickItem* child : root->childItems()) {
        for (QQuickItem* item : itemsOfType(child, type)) found.push_back(item);
    }
    return found;
}

// A translucent fill over whatever lies behind it, read just before its
// leading edge: the rows sit on the window's glow and on selection tints.
QString veilProbe(const QImage& image, QQuickItem* item, const QString& fill, const QString& what) {
    // Takes a point 3 to the left of the item, half way down. Scene positions are in logical units
    // and the image is in device pixels, hence the factor: with a ratio of 2, the point (100, 50)
    // is read at (200, 100).
    const QPointF behind = item->mapToScene({-3, item->height() / 2}) * image.devicePixelRatio();
    const QColor ground = image.pixelColor(behind.toPoint());
    // Blends the fill over the colour just read. This holds as long as the ground looks the same
    // right beside the item as it does beneath it.
    return probe(image, item, {3, item->height() / 2}, over(fill, ground), what);
}

// Gives an empty string both for a missing item and for one without text; use findNamed where the
// difference matters.
QString textOf(QQuickItem* root, const QString& name) {
    QQuickItem* item = findNamed(root, name);
    return item ? item->property("text").toString() : QString();
}

// Compares the whole text, not a part of it. The callers all expect some text, so a missing item
// fails here too and is reported as reading an empty string.
QString textCheck(QQuickItem* root, const QString& name, const QString& expected) {
    const QString seen = textOf(root, name);
    if (seen == expected) return {};
    return QStringLiteral("%1 reads \"%2\", not \"%3\"").arg(name, seen, expected);
}

// The category header in the list (not the pinned one) whose name reads `label`.
QQuickItem* listedHeader(QQuickItem* root, const QString& label) {
    // The pinned header bears the label of the section it stands for, so it has to be passed over
    // or it could be returned in place of the list's own. Null means no such header is visible at
    // the moment.
    for (QQuickItem* header : itemsOfType(findNamed(root, QStringLiteral("monitorList")), "CategoryHeader")) {
        if (header->objectName() != QStringLiteral("pinnedHeader") && header->property("label").toString() == label) {
            return header;
        }
    }
    return nullptr;
}

// The endpoint row in the list whose title is `title`.
QQuickItem* endpointRow(QQuickItem* root, const QString& title) {
    // Finds visible rows only, so null may also mean that the row's section is collapsed or that
    // the row is scrolled too far away to have been built.
    for (QQuickItem* row : itemsOfType(findNamed(root, QStringLiteral("monitorList")), "EndpointRow")) {
        if (row->property("title").toString() == title) return row;
    }
    return nullptr;
}

// `apps` programs of one category, each with `endpoints` endpoints.
std::vector<shared::SharedFlow> manyRows(int apps, int endpoints) {
    // Every program contributes one row of its own besides its endpoints. With 200 programs of 9
    // endpoints that makes 1,800 + 200 = 2,000 rows before any header.
    std::vector<shared::SharedFlow> flows;
    std::uint64_t id = 1;
    for (int app = 0; app < apps; ++app) {
        // The number makes every signing id different, which keeps the programs apart although
        // their process names are all the same. Starting at 1000 gives the ids equal length.
        const std::string signingId = "org.example.tool" + std::to_string(1000 + app);
        for (int e = 0; e < endpoints; ++e) {
            const std::string host = "host" + std::to_string(e) + ".example.net";
            // The last part of the address runs from 1 to the number of endpoints, so that number
            // must not go above 255 if the addresses are to stay valid.
            const std::string ip = "192.0.2." + std::to_string(1 + e);
            // The table line borrows the text of the two local strings. That works because
            // liveFlow copies it before the call ends and the strings go away.
            flows.push_back(liveFlow(id++,
                                     {"tool", signingId, host.c_str(), ip.c_str(), 443, e == 3 ? "denied" : "allowed",
                                      1'000 * static_cast<std::uint64_t>(e)},
                                     2'000));
        }
    }
    return flows;
}

// Every item under `root`, shown or not, whose QML type is `type`.
void collectOfType(QQuickItem* root, const char* type, std::vector<QQuickItem*>& found) {
    // Unlike itemsOfType it goes into hidden items as well, since a row counts as created whether
    // or not it is shown. The root must not be null. Matches are added to what the list already
    // holds, so several types can be gathered into one.
    if (QString::fromLatin1(root->metaObject()->className()).startsWith(QLatin1String(type))) found.push_back(root);
    for (QQuickItem* child : root->childItems()) collectOfType(child, type, found);
}

// Counts the rows a list creates while it is scrolled: each item seen for
// the first time, and again when one was destroyed and another took its place.
class CreationCounter {
public:
    // Call this after every scroll step, with the list's content item. A row that is created and
    // destroyed between two calls goes unnoticed, so the steps should not skip over parts of the
    // list.
    void look(QQuickItem* content) {
        std::vector<QQuickItem*> rows;
        for (const char* type : {"MonitorRow", "CategoryHeader", "AppGroupRow", "EndpointRow"}) {
            collectOfType(content, type, rows);
        }
        for (QQuickItem* row : rows) {
            // An item met in an earlier look is already in the set and is not counted again.
            if (!seen_.insert(row).second) continue;
            ++created_;
            // A destroyed row leaves the set, because a new one may be allocated at the same
            // address and would then pass for the old one. Tying the connection to context_ ends
            // it together with the counter, so rows that live longer don't call into a dead
            // object.
            QObject::connect(row, &QObject::destroyed, &context_, [this, row] { seen_.erase(row); });
        }
    }
    int created() const { return created_; }

private:
    // Holds addresses for comparison alone; the counter neither owns the rows nor reads through
    // these pointers.
    std::set<QObject*> seen_;
    int created_ = 0;
    // Declared last and therefore destroyed first: the connections are cut before the set their
    // handlers use is gone.
    QObject context_;
};

// Two thousand rows scrolled from top to bottom in screen-sized steps: the
// rows created stay a small multiple of what one screen shows.
QStringList renderLongListShot(Renderer& renderer, const QString& look, QObject* firewall, QObject* rules) {
    // Lives until this function returns, which is after the render, so the screen has its view
    // model for the whole shot.
    MonitorFixture many;
    // 200 programs with 9 endpoints each are what it takes to reach the 2,000 rows demanded below;
    // lowering either number makes that check fail.
    many.publish(manyRows(200, 9));
    // Rows listed, row items created.
    auto counts = std::make_shared<std::pair<int, int>>(0, 0);
    return {renderer.render(
        {QStringLiteral("monitor-screen-long-list-%1.png").arg(look),
         monitorModule,
         QStringLiteral("MonitorScreen"),
         {{"viewModel", QVariant::fromValue<QObject*>(many.viewModel())},
          {"firewall", QVariant::fromValue(firewall)},
          {"rules", QVariant::fromValue(rules)}},
         QSize(1200, 726),
         {QStringLiteral("appName"), QStringLiteral("endpointTitle")},
         [counts](const QImage&, QQuickItem*) -> QStringList {
             // A screen shows about 20 rows; the list may build one more
             // screenful around it, of each of the three kinds.
             constexpr int bound = 150;
             // Printed whether or not the check passes, so a slow rise towards the bound can be
             // seen in the output.
             std::printf("monitor long list: %d rows, %d row items created scrolling end to end\n", counts->first,
                         counts->second);
             // Tested first, because a short list would stay under the bound without showing that
             // rows are reused or released.
             if (counts->first < 2000) return {QStringLiteral("only %1 rows listed").arg(counts->first)};
             if (counts->second > bound) {
                 return {QStringLiteral("%1 row items created for %2 rows").arg(counts->second).arg(counts->first)};
             }
             return {};
         },
         [counts](QQuickItem* root) {
             // Without a list the counts stay at zero, and the checks then report that only 0 rows
             // are listed.
             QQuickItem* list = findNamed(root, QStringLiteral("monitorList"));
             if (!list) return;
             auto* content = list->property("contentItem").value<QQuickItem*>();
             CreationCounter counter;
             const qreal step = list->height();
             // Worked out afresh on each call. A list view estimates its content height from the
             // rows it has built, so the end can move while scrolling, and a value stored at the
             // start could stop too early or too late.
             const auto end = [list] {
                 return list->property("originY").toReal() + list->property("contentHeight").toReal() - list->height();
             };
             // Moves on by one list height at a time, so each part of the list comes into view
             // once. The list needs a height above zero, or the position would not advance.
             for (qreal y = list->property("originY").toReal(); y <= end(); y += step) {
                 list->setProperty("contentY", y);
                 // Makes the list create and release its rows now and not at the next frame, so
                 // that the look right after sees the rows of this position.
                 QMetaObject::invokeMethod(list, "forceLayout");
                 counter.look(content);
             }
             // The loop stops short of the end unless the length divides evenly. With an end at
             // 1,000 and steps of 300 it visits 0, 300, 600 and 900, and this visits 1,000.
             list->setProperty("contentY", end());
             QMetaObject::invokeMethod(list, "forceLayout");
             counter.look(content);
             *counts = {list->property("count").toInt(), counter.created()};
         }})};
}

// Renders the screen over several fixtures that live in this function, so each render has to be
// finished with its view model before the function returns. The firewall and rules fixtures belong
// to the owner instead.
QStringList renderScreenShots(Renderer& renderer, const QString& look, QObject* owner) {
    QStringList failures;
    // Converts to a plain QObject pointer first, so the variant holds that same type whichever
    // class the object has.
    const auto object = [](QObject* o) { return QVariant::fromValue(o); };
    auto* enabled = new FixtureFirewall;
    enabled->setParent(owner);
    enabled->status = FirewallStatusObject::Enabled;
    auto* rules = new FixtureRules;
    rules->setParent(owner);

    // Serves the three widths, the search without a match, the flat list, the scrolled list and
    // the selections. Shots that need other flows get a fixture of their own, so this one keeps
    // its contents.
    MonitorFixture six;
    feedAMinute(six);
    // Builds the screen's properties, with room for extras such as a filter or a search text. An
    // extra with the name of a standard property replaces it.
    const auto screen = [&](const MonitorFixture& fixture, QObject* firewall, QVariantMap extra = {}) {
        QVariantMap properties{{"viewModel", object(fixture.viewModel())},
                               {"firewall", object(firewall)},
                               {"rules", object(rules)}};
        properties.insert(extra);
        return properties;
    };
    // Names, hosts, descriptions and the cards' captions are cut where the room ends.
    const QSet<QString> mayBeCut{QStringLiteral("appName"), QStringLiteral("appDescription"), QStringLiteral("kpiName"),
                                 QStringLiteral("signerValue"), QStringLiteral("endpointTitle"),
                                 QStringLiteral("endpointAddress")};

    // Three widths: regular with the strip in the list, compact, and wider
    // than the list may grow.
    for (const int width : {1200, 560, 1900}) {
        // The 1200 wide shot goes through renderScreen with the monitor's section number, while
        // the other two widths show the screen by itself.
        const auto render = [&renderer, width](const Shot& shot) {
            return width == 1200 ? renderer.renderScreen(monitorSection, shot) : renderer.render(shot);
        };
        failures << render(
            {QStringLiteral("monitor-screen-%1-%2.png").arg(width).arg(look),
             monitorModule,
             QStringLiteral("MonitorScreen"),
             screen(six, enabled),
             QSize(width, 726),
             mayBeCut,
             [width](const QImage& image, QQuickItem* root) {
                 // With rows listed, the strip of cards has to scroll inside the list and not
                 // stand above it. The chip's count of 1 is the tracker, the single denied flow
                 // among the six programs.
                 QStringList found{absent(root, QStringLiteral("kpiStripOnTop")),
                                   findNamed(root, QStringLiteral("kpiStripInList"))
                                       ? QString()
                                       : QStringLiteral("the strip is not in the list"),
                                   listAtItsTop(root),
                                   textCheck(root, QStringLiteral("chip.2"), QStringLiteral("Blocked · 1"))};
                 // The two processes are systemd-resolved and apt-get. The count is read from
                 // within this header, since other categories have an item of the same name.
                 QQuickItem* system = listedHeader(root, QStringLiteral("System & Linux"));
                 if (!system || !system->property("collapsed").toBool() ||
                     textOf(system, QStringLiteral("sectionCount")) != QStringLiteral("2 processes")) {
                     found << QStringLiteral("System & Linux is not collapsed with its 2 processes");
                 }
                 // The pill is searched for inside the blocked row, and its fill is checked
                 // against the colour beside it, because what lies under the list is not one even
                 // colour.
                 QQuickItem* blocked = endpointRow(root, QStringLiteral("ads.tracker.example"));
                 QQuickItem* tag = blocked ? findNamed(blocked, QStringLiteral("blockedTag")) : nullptr;
                 found << (tag ? veilProbe(image, tag, QStringLiteral("coralDim"), QStringLiteral("Blocked pill fill"))
                               : QStringLiteral("no Blocked pill on the blocked endpoint"));
                 // The line is rich text, so its property still contains the tags. Looking for the
                 // 6 in bold avoids matching a 6 in some other number.
                 QQuickItem* counts = findNamed(root, QStringLiteral("countsLine"));
                 if (!counts || !counts->property("text").toString().contains(QStringLiteral("<b>6</b>"))) {
                     found << QStringLiteral("the count line does not count 6 apps");
                 }
                 // Rows stop growing at 1600: the 1900 wide shot expects 1600, the 560 wide one
                 // expects 560.
                 const double rowWidth = std::min(width, 1600);
                 for (const char* name : {"kpiStripInList", "kpi.Live connections"}) {
                     QQuickItem* item = findNamed(root, QString::fromLatin1(name));
                     if (item && item->mapToScene({item->width(), 0}).x() > rowWidth + 0.5) {
                         found << QStringLiteral("%1 ends past %2").arg(QString::fromLatin1(name)).arg(rowWidth);
                     }
                 }
                 // Stops at the first wrong row, since a wrong width usually affects all of them
                 // and one message is enough.
                 for (QQuickItem* row : itemsOfType(findNamed(root, QStringLiteral("monitorList")), "MonitorRow")) {
                     if (std::abs(row->width() - rowWidth) > 0.5) {
                         found << QStringLiteral("a row is %1 wide, not %2").arg(row->width()).arg(rowWidth);
                         break;
                     }
                 }
                 // The compact layout keeps its cards at 176 and scrolls them sideways, and it
                 // drops the grouping label and the endpoint columns named here to make room.
                 if (width == 560) {
                     found << widthCheck(root, QStringLiteral("kpi.Live connections"), 176)
                           << absent(root, QStringLiteral("groupByLabel")) << absent(root, QStringLiteral("endpointBytes"))
                           << absent(root, QStringLiteral("endpointProto"))
                           << absent(root, QStringLiteral("endpointGeo"))
                           << absent(root, QStringLiteral("endpointAddress"));
                 } else {
                     // The right edge of chip.2 is converted to the toolbar's coordinates and has
                     // to meet the toolbar's width to within one pixel.
                     QQuickItem* chip = findNamed(root, QStringLiteral("chip.2"));
                     QQuickItem* toolbar = findNamed(root, QStringLiteral("monitorToolbar"));
                     if (!chip || !toolbar ||
                         std::abs(chip->mapToItem(toolbar, {chip->width(), 0}).x() - toolbar->width()) > 1) {
                         found << QStringLiteral("the chips do not end at the trailing edge");
                     }
                 }
                 return found;
             }});
    }

    // No connections at all: the placeholder follows the filter's status.
    MonitorFixture none;
    // The status is what goes in; title and accent are what the placeholder has to show for it.
    // The name only tells the image files apart.
    struct EmptyCase {
        const char* name;
        FirewallStatusObject::Value status;
        const char* title;
        const char* accent;
    };
    for (const EmptyCase& c : {EmptyCase{"enabled", FirewallStatusObject::Enabled, "No connections yet", "accent"},
                               EmptyCase{"updating", FirewallStatusObject::Updating, "Updating the filter", "amber"},
                               EmptyCase{"failed", FirewallStatusObject::Failed, "Filter is off", "amber"}}) {
        // A separate fixture for each case, so that a status set for one shot can't change another
        // that still holds the object.
        auto* firewall = new FixtureFirewall;
        firewall->setParent(owner);
        firewall->status = c.status;
        // A search text is passed along on purpose: with nothing listed, the placeholder has to be
        // the one about connections and not the one about a search without matches.
        failures << renderer.renderScreen(
            monitorSection,
            {QStringLiteral("monitor-screen-empty-%1-%2.png").arg(QString::fromLatin1(c.name), look),
             monitorModule,
             QStringLiteral("MonitorScreen"),
             screen(none, firewall, {{"searchText", QStringLiteral("ignored while nothing is listed")}}),
             QSize(1200, 726),
             mayBeCut,
             [c](const QImage&, QQuickItem* root) {
                 QStringList found{stripUnderToolbar(root), absent(root, QStringLiteral("monitorList"))};
                 QQuickItem* placeholder = findNamed(root, QStringLiteral("noConnections"));
                 if (!placeholder || placeholder->property("title").toString() != QString::fromUtf8(c.title)) {
                     found << QStringLiteral("the placeholder is not \"%1\"").arg(QString::fromUtf8(c.title));
                 }
                 // Tests for the placeholder again so that a missing one yields a single message
                 // and not a second about its colour.
                 if (placeholder && placeholder->property("accent").value<QColor>() != token(QString::fromLatin1(c.accent))) {
                     found << QStringLiteral("the placeholder is not in %1").arg(QString::fromLatin1(c.accent));
                 }
                 return found;
             }});
    }

    // The filter stopped two minutes ago: the list is what it last reported, and says when.
    MonitorFixture stale;
    std::vector<shared::SharedFlow> lastReported = sixPrograms();
    // Added to the ages the flows already have, this puts the newest 111.2 seconds and the oldest
    // 118.2 seconds before the fixed time, just short of two minutes.
    for (auto& flow : lastReported) flow.lastSeenMs -= 109'000;
    stale.publish(std::move(lastReported));
    // The firewall fixture still says Enabled, so the age of the flows is what sets this shot
    // apart from the ordinary one.
    failures << renderer.render(
        {QStringLiteral("monitor-screen-stale-%1.png").arg(look),
         monitorModule,
         QStringLiteral("MonitorScreen"),
         screen(stale, enabled),
         QSize(1200, 726),
         mayBeCut,
         [](const QImage&, QQuickItem* root) {
             QQuickItem* counts = findNamed(root, QStringLiteral("countsLine"));
             if (!counts || !counts->property("text").toString().contains(QStringLiteral("last reported at"))) {
                 return QStringList{QStringLiteral("the counts line does not say when the filter last reported")};
             }
             return QStringList{};
         }});

    // Connections, but the blocked filter finds none; and a search that matches nothing.
    MonitorFixture allowedOnly;
    // Turns the tracker into an allowed endpoint, so there are connections to list but none for
    // the blocked filter to find.
    feedAMinute(allowedOnly, false);
    failures << renderer.renderScreen(
        monitorSection,
        {QStringLiteral("monitor-screen-blocked-none-%1.png").arg(look),
         monitorModule,
         QStringLiteral("MonitorScreen"),
         screen(allowedOnly, enabled, {{"filter", 2}}),
         QSize(1200, 726),
         mayBeCut,
         [](const QImage& image, QQuickItem* root) {
             // With no rows left, the strip moves from the list to the top. The chip loses its
             // count, reading just Blocked where it read Blocked · 1 with one blocked endpoint,
             // and keeps the tint of a chosen chip.
             QQuickItem* placeholder = findNamed(root, QStringLiteral("nothingMatches"));
             QStringList found{findNamed(root, QStringLiteral("kpiStripOnTop")) ? QString()
                                                                                 : QStringLiteral("no strip on top"),
                               fillProbe(image, root, QStringLiteral("chip.2"), onWindow(QStringLiteral("coralDim"))),
                               textCheck(root, QStringLiteral("chip.2"), QStringLiteral("Blocked"))};
             if (!placeholder || placeholder->property("message").toString() !=
                                     QStringLiteral("Nothing here is blocked right now. Switch back to All to see "
                                                    "every connection.")) {
                 found << QStringLiteral("the blocked filter's placeholder is not shown");
             }
             return found;
         }});
    // The search text holds markup on purpose: the message has to repeat it character for
    // character, tags included.
    failures << renderer.render(
        {QStringLiteral("monitor-screen-no-match-%1.png").arg(look),
         monitorModule,
         QStringLiteral("MonitorScreen"),
         screen(six, enabled, {{"searchText", QStringLiteral("<b>nowhere</b>.example")}}),
         QSize(1200, 726),
         {},
         [](const QImage&, QQuickItem* root) -> QStringList {
             QQuickItem* placeholder = findNamed(root, QStringLiteral("nothingMatches"));
             if (!placeholder || placeholder->property("message").toString() !=
                                     QStringLiteral("No connection matches “<b>nowhere</b>.example”. Clear the "
                                                    "search or switch the filter back to All.")) {
                 return {QStringLiteral("the search's placeholder is not shown")};
             }
             return {};
         }});

    // Grouped by application: one flat list without headers.
    failures << renderer.render(
        {QStringLiteral("monitor-screen-flat-%1.png").arg(look),
         monitorModule,
         QStringLiteral("MonitorScreen"),
         screen(six, enabled, {{"groupBy", 1}}),
         QSize(1200, 726),
         mayBeCut,
         [](const QImage&, QQuickItem* root) -> QStringList {
             QStringList found;
             // A missing list would pass this test, as it has no headers either; the search for an
             // endpoint below catches that case.
             if (!itemsOfType(findNamed(root, QStringLiteral("monitorList")), "CategoryHeader").empty()) {
                 found << QStringLiteral("a header shows in the flat list");
             }
             // The system services are listed too: no section hides them.
             if (!endpointRow(root, QStringLiteral("deb.debian.org"))) {
                 found << QStringLiteral("the flat list leaves out the system services");
             }
             return found;
         }});

    // Scrolled until Communication's rows pass under the top edge: its
    // header stays pinned there.
    failures << renderer.render(
        {QStringLiteral("monitor-screen-scrolled-%1.png").arg(look),
         monitorModule,
         QStringLiteral("MonitorScreen"),
         screen(six, enabled),
         QSize(1200, 420),
         mayBeCut,
         [](const QImage& image, QQuickItem* root) -> QStringList {
             // Without the pinned header or with another section's label there is nothing more to
             // measure, so the check ends here with that one message.
             QQuickItem* pinned = findNamed(root, QStringLiteral("pinnedHeader"));
             if (!pinned || pinned->property("label").toString() != QStringLiteral("Communication")) {
                 return {QStringLiteral("Communication's header is not pinned")};
             }
             QQuickItem* list = findNamed(root, QStringLiteral("monitorList"));
             // Measured from the list's own top edge: a header that scrolled away with its rows
             // would have a negative position.
             if (std::abs(pinned->mapToItem(list, {0, 0}).y()) > 0.5) return {QStringLiteral("the header is not at the top")};
             return {probe(image, pinned, {pinned->width() - 4, pinned->height() / 2}, token(QStringLiteral("bar")),
                           QStringLiteral("pinned header fill"))};
         },
         [](QQuickItem* root) {
             // Runs before the picture is taken. If the list or header is missing it leaves the
             // list at its top, and the check then reports that the header is not pinned.
             QQuickItem* list = findNamed(root, QStringLiteral("monitorList"));
             QQuickItem* header = listedHeader(root, QStringLiteral("Communication"));
             if (!list || !header) return;
             auto* content = list->property("contentItem").value<QQuickItem*>();
             // Scrolls to 40 below the header's lower edge, in the coordinates of the content. For
             // a header 30 high at 300 that is 370, so the list's own copy is completely out of
             // view and what shows at the top can only be the pinned one.
             list->setProperty("contentY", header->mapToItem(content, {0, header->height() + 40}).y());
         }});

    // Each selection: an application, an endpoint, a blocked endpoint.
    struct SelectionCase {
        const char* name;
        // Called just before the shot. It changes the view model that all three selection shots
        // share, so the selection is already there when the screen is created.
        std::function<void()> select;
        std::function<QString(const QImage&, QQuickItem*)> check;
    };
    // The ids are looked up once, after the flows have been published, and copied into the
    // functions below.
    const QString mozilla = six.endpointTo("www.mozilla.org");
    const QString tracker = six.endpointTo("ads.tracker.example");
    MonitorViewModel* model = six.viewModel();
    const SelectionCase selections[] = {
        {"app", [model] { model->setSelectedAppID(std::string("org.mozilla.firefox")); },
         [](const QImage& image, QQuickItem* root) {
             // Searches by the selected property and not by name, then probes near the row's upper
             // right corner for the selection tint on the window.
             for (QQuickItem* row : itemsOfType(findNamed(root, QStringLiteral("monitorList")), "AppGroupRow")) {
                 if (row->property("selected").toBool()) {
                     return probe(image, row, {row->width() - 4, 4}, onWindow(QStringLiteral("accentDim")),
                                  QStringLiteral("selected application"));
                 }
             }
             return QStringLiteral("no application drawn as selected");
         }},
        {"endpoint", [model, mozilla] { model->setSelectedID(mozilla.toStdString()); },
         [](const QImage& image, QQuickItem* root) {
             // The bar is looked for inside this endpoint's row. Its colour follows the endpoint's
             // status: teal here for an allowed one, coral in the next case for a blocked one.
             QQuickItem* row = endpointRow(root, QStringLiteral("www.mozilla.org"));
             return row ? probeAt(image, row, QStringLiteral("selectionBar"), {1, 10}, QStringLiteral("teal"))
                        : QStringLiteral("no row for the selected endpoint");
         }},
        {"blocked", [model, tracker] { model->setSelectedID(tracker.toStdString()); },
         [](const QImage& image, QQuickItem* root) {
             QQuickItem* row = endpointRow(root, QStringLiteral("ads.tracker.example"));
             return row ? probeAt(image, row, QStringLiteral("selectionBar"), {1, 10}, QStringLiteral("coral"))
                        : QStringLiteral("no row for the selected endpoint");
         }},
    };
    for (const SelectionCase& selection : selections) {
        // Has to come before the render, since the check expects to find the selection already
        // drawn.
        selection.select();
        failures << renderer.render(
            {QStringLiteral("monitor-screen-selected-%1-%2.png").arg(QString::fromLatin1(selection.name), look),
             monitorModule,
             QStringLiteral("MonitorScreen"),
             screen(six, enabled),
             QSize(1200, 726),
             mayBeCut,
             [check = selection.check](const QImage& image, QQuickItem* root) { return QStringList{check(image, root)}; }});
    }
    // Brings its own flows and takes only the firewall and rules fixtures from here, so the
    // selections made above don't reach it.
    failures << renderLongListShot(renderer, look, enabled, rules);
    return failures;
}

}  // namespace

// Renders the single parts first and the whole screens after them, and returns the complaints of
// all of them. The owner must live through the call, because fixtures are attached to it.
QStringList renderMonitorShots(Renderer& renderer, const QString& look, QObject* owner) {
    // Done before the first render, so all the shots that follow draw their icons from the same
    // source.
    app::testing::installQuietIcons(renderer.engine());
    // The rows tint under the pointer; the shots show them at rest.
    const QPoint pointer = QCursor::pos();
    QCursor::setPos(-1000, -1000);
    // Takes the shot by value so that its checks can be moved out, wrapped with the height test
    // and put back without touching the caller's copy.
    const auto render = [&renderer](Shot shot) {
        shot.probes = withFitCheck(std::move(shot.probes));
        return renderer.render(shot);
    };
    QStringList failures;
    // The rows take their status as a plain number, so the enum values are converted once here.
    const int allow = static_cast<int>(FlowStatus::allow);
    const int deny = static_cast<int>(FlowStatus::deny);
    const int pending = static_cast<int>(FlowStatus::pending);

    // The figure strip: fixed 176-wide cards scrolling sideways when compact,
    // shared width otherwise, stopping at 1600 on a very wide screen.
    for (const Width& w : {Width{"compact", 560, 0}, Width{"regular", 800, 1}, Width{"wide", 1900, 2}}) {
        // Uses widths of its own and not the shared table, whose widest entry of 1200 would not
        // show what happens beyond 1600.
        failures << render(
            {QStringLiteral("monitor-kpis-%1-%2.png").arg(w.name, look),
             monitorModule,
             QStringLiteral("KpiStrip"),
             {{"kpis", kpis()}, {"size", w.size}},
             QSize(w.width, 116),
             {},
             [w](const QImage& image, QQuickItem* root) {
                 // Compact cards are 176 wide. Otherwise four cards share the width less 3 for the
                 // lines between them: (800 - 3) / 4 = 199.25, and at 1900 the limit gives (1600 -
                 // 3) / 4 = 399.25. Dividing by 4.0 keeps the fraction that a whole-number
                 // division would drop.
                 const double card = w.size == 0 ? 176 : (std::min(w.width, 1600) - 3) / 4.0;
                 QStringList found{widthCheck(root, QStringLiteral("kpi.Live connections"), card),
                                   widthCheck(root, QStringLiteral("kpi.Blocked"), card),
                                   centreProbe(image, root, QStringLiteral("liveDot"), QStringLiteral("teal"))};
                 // Only the 1900 wide shot has room beyond the cards; the point at 1700 lies in
                 // that band, clear of the last card.
                 if (w.width > 1600) {
                     found << probe(image, root, {1700, 40}, onWindow(QStringLiteral("line")),
                                    QStringLiteral("the band past 1600"));
                 }
                 return found;
             }});
    }

    // The toolbar, with blocked connections and the blocked chip chosen.
    for (const Width& w : widths) {
        // Leaves 32 off the width, so the toolbars are 528, 768 and 1168 wide. The compact one is
        // given 64 in height and the others 30, and the fit check reports a toolbar that needs
        // more.
        failures << render(
            {QStringLiteral("monitor-toolbar-%1-%2.png").arg(w.name, look),
             monitorModule,
             QStringLiteral("MonitorToolbar"),
             {{"size", w.size}, {"filter", 2}, {"appCount", 6}, {"connectionCount", 38}, {"blockedCount", 4}},
             QSize(w.width - 32, w.size == 0 ? 64 : 30),
             {},
             [w](const QImage& image, QQuickItem* root) {
                 // Filter 2 selects the chip named chip.2, so that is the one whose fill has to
                 // show the coral tint on the window.
                 QStringList found{fillProbe(image, root, QStringLiteral("chip.2"), onWindow(QStringLiteral("coralDim")))};
                 if (w.size == 0) {
                     found << absent(root, QStringLiteral("groupByLabel"));
                 } else {
                     QQuickItem* chip = findNamed(root, QStringLiteral("chip.2"));
                     // Layouts round to whole pixels.
                     if (!chip || std::abs(chip->mapToItem(root, {chip->width(), 0}).x() - root->width()) > 1) {
                         found << QStringLiteral("the chips do not end at the trailing edge");
                     }
                 }
                 return found;
             }});
    }

    // A collapsed category with its count, and a long label cut at its end.
    failures << render({QStringLiteral("monitor-category-%1.png").arg(look),
                                 monitorModule,
                                 QStringLiteral("CategoryHeader"),
                                 {{"label", QStringLiteral("System & Linux")}, {"appCount", 4}, {"collapsed", true}},
                                 QSize(800, 30),
                                 {},
                                 {}});
    // Here the name is listed as one that may be cut. The shot before passes an empty set, so its
    // shorter label has to fit.
    failures << render(
        {QStringLiteral("monitor-category-long-%1.png").arg(look),
         monitorModule,
         QStringLiteral("CategoryHeader"),
         {{"label", QStringLiteral("A category whose name runs far past the bar")}, {"appCount", 1}},
         QSize(300, 30),
         {QStringLiteral("sectionName")},
         {}});

    // Application rows: a signed browser with a rule allowing it, selected;
    // an unsigned program; a program blocked by rule with a role line.
    for (const Width& w : widths) {
        // Decision is true for a rule that allows and false for one that blocks; the unsigned
        // program below has no such key, which stands for no rule.
        QVariantMap browser = group("Firefox ESR", "F", "org.debian.firefox-esr");
        browser.insert({{"decision", true}, {"selected", true}, {"size", w.size}});
        QVariantMap unsignedApp = group("backup-sync.sh", "B", "");
        // Overrides the values that would make the program look known, and its empty signer is
        // what leads to the words No identity.
        unsignedApp.insert({{"isRecognized", false},
                            {"appDescription", QString()},
                            {"connections", 1},
                            {"tint", token(QStringLiteral("amber"))},
                            {"size", w.size}});
        // The name is far too long for the narrow widths, so this row shows how a long name gives
        // way to the badge and the figures.
        QVariantMap denied = group("Telemetry Uploader Helper for a Very Long Product Name", "T", "com.example.telemetry");
        denied.insert({{"decision", false}, {"roleLine", QStringLiteral("Helper")}, {"size", w.size},
                       {"tint", token(QStringLiteral("coral"))}, {"lastInBlock", true}});
        const QSet<QString> mayBeCut{QStringLiteral("appName"), QStringLiteral("appDescription"),
                                     QStringLiteral("signerValue")};
        failures << render(
            {QStringLiteral("monitor-app-selected-%1-%2.png").arg(w.name, look), monitorModule,
             QStringLiteral("AppGroupRow"), browser, QSize(w.width, 61), mayBeCut,
             [](const QImage& image, QQuickItem* root) {
                 // Two layers of tint: the selected row on the window, then the badge over the
                 // row. Blending the badge straight onto the window would give a colour that isn't
                 // there.
                 const QColor selected = onWindow(QStringLiteral("accentDim"));
                 return QStringList{fillProbe(image, root, QStringLiteral("decisionBadge"),
                                              over(QStringLiteral("tealDim"), selected)),
                                    probe(image, root, {2, 2}, selected, QStringLiteral("selected application"))};
             }});
        failures << render({QStringLiteral("monitor-app-unsigned-%1-%2.png").arg(w.name, look), monitorModule,
                                     QStringLiteral("AppGroupRow"), unsignedApp, QSize(w.width, 61), mayBeCut,
                                     [](const QImage&, QQuickItem* root) -> QStringList {
                                         QQuickItem* signer = findNamed(root, QStringLiteral("signerValue"));
                                         // Runs at all three widths, so the signer has to be
                                         // visible even in the compact row.
                                         if (!signer || signer->property("text").toString() != "No identity") {
                                             return {QStringLiteral("the unsigned program does not say No identity")};
                                         }
                                         return {};
                                     }});
        failures << render(
            {QStringLiteral("monitor-app-denied-%1-%2.png").arg(w.name, look), monitorModule,
             QStringLiteral("AppGroupRow"), denied, QSize(w.width, 61), mayBeCut,
             [](const QImage& image, QQuickItem* root) {
                 // This row is not selected, so the badge lies directly on the window and one
                 // layer is enough.
                 return QStringList{
                     fillProbe(image, root, QStringLiteral("decisionBadge"), onWindow(QStringLiteral("coralDim")))};
             }});
    }

    // Endpoint rows: the denied one with its Blocked pill, selected; three
    // merged flows with a telemetry tag; a NAT64 destination; one awaiting review.
    for (const Width& w : widths) {
        // Marked both as denied by its status and with the Blocked tag, and selected, so the pill
        // is drawn on a tinted row.
        QVariantMap blocked = endpoint("ads.tracker.example", deny);
        blocked.insert({{"tag", QStringLiteral("Blocked")}, {"selected", true}, {"size", w.size}});
        QVariantMap merged = endpoint("telemetry.example.org", allow);
        merged.insert({{"count", 3}, {"endpointTag", QStringLiteral("Telemetry")}, {"size", w.size}});
        // The row gets the readable IPv4 address and the raw one it came from: c000:221 in
        // hexadecimal is 192.0, then 2.33.
        QVariantMap nat64 = endpoint("ipv4only.example.net", allow);
        nat64.insert({{"ip", QStringLiteral("192.0.2.33")}, {"rawIP", QStringLiteral("64:ff9b::c000:221")},
                      {"selected", true}, {"size", w.size}});
        QVariantMap review = endpoint("cdn.example.net", pending);
        review.insert({{"ip", QStringLiteral("2001:db8::1")}, {"rawIP", QStringLiteral("2001:db8::1")},
                       {"proto", QStringLiteral("UDP")}, {"size", w.size}, {"lastInBlock", true}});
        // Fills in what the four rows have in common: the height of 34, the names that may be cut
        // and the pattern of the file name. It refers to the loop's variables, so it is used
        // within the same turn.
        const auto rowShot = [&](const char* name, const QVariantMap& properties, Probes probes) {
            return render({QStringLiteral("monitor-endpoint-%1-%2-%3.png").arg(QString::fromUtf8(name), w.name, look),
                                    monitorModule, QStringLiteral("EndpointRow"), properties, QSize(w.width, 34),
                                    {QStringLiteral("endpointTitle"), QStringLiteral("endpointAddress")},
                                    std::move(probes)});
        };
        failures << rowShot("blocked", blocked, [](const QImage& image, QQuickItem* root) {
            // The pill's tint lies over the selected row's, and both are coral here, so the same
            // token is blended in twice.
            return QStringList{probeAt(image, root, QStringLiteral("selectionBar"), {1, 10}, QStringLiteral("coral")),
                               fillProbe(image, root, QStringLiteral("blockedTag"),
                                         over(QStringLiteral("coralDim"), onWindow(QStringLiteral("coralDim"))))};
        });
        // At the compact width the catalogue tag and the byte count give way, but the pill that
        // shows the merged count has to stay.
        failures << rowShot("merged", merged, [w](const QImage& image, QQuickItem* root) {
            QStringList found{findNamed(root, QStringLiteral("mergePill")) ? QString() : QStringLiteral("no ×3 pill")};
            if (w.size == 0) {
                found << absent(root, QStringLiteral("catalogTag")) << absent(root, QStringLiteral("endpointBytes"));
            } else {
                found << fillProbe(image, root, QStringLiteral("catalogTag"), onWindow(QStringLiteral("coralDim")));
            }
            return found;
        });
        // Same selection as the blocked row, but the bar is teal because this endpoint is allowed.
        failures << rowShot("nat64", nat64, [](const QImage& image, QQuickItem* root) {
            return QStringList{probeAt(image, root, QStringLiteral("selectionBar"), {1, 10}, QStringLiteral("teal"))};
        });
        failures << rowShot("review", review, [w](const QImage& image, QQuickItem* root) -> QStringList {
            // Inside the clock's filled face, clear of its hands.
            QQuickItem* mark = findNamed(root, QStringLiteral("statusMark"));
            // The point is given as a share of the mark's size, so it stays on the same part of
            // the drawing if the mark is made larger or smaller.
            QStringList found{mark ? probe(image, mark, {mark->width() * 0.3, mark->height() * 0.72},
                                           token(QStringLiteral("amber")), QStringLiteral("review mark amber"))
                                   : QStringLiteral("no status mark")};
            // The address has to be gone in the compact row and present in the others, so both
            // directions are tested.
            if (w.size == 0) {
                found << absent(root, QStringLiteral("endpointAddress"));
            } else if (!findNamed(root, QStringLiteral("endpointAddress"))) {
                found << QStringLiteral("no address");
            }
            return found;
        });
    }
    // Runs while the pointer is still out of the way, since the rows of the whole screen react to
    // it just as the single ones do.
    failures << renderScreenShots(renderer, look, owner);
    QCursor::setPos(pointer);
    return failures;
}

}  // namespace brackenfold::app::screens
