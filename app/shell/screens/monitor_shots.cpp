// The live monitor's pieces, each rendered from fixture properties at the
// widths where it changes: the figure strip, the list toolbar, a category
// header, application rows and endpoint rows (a denied endpoint, a merged
// one, a NAT64 address, a telemetry tag, an unsigned program).

#include <QColor>
#include <QCursor>
#include <QImage>
#include <QQuickItem>
#include <QVariantList>
#include <QVariantMap>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "app/monitor/icons/quiet_icons.hpp"
#include "app/services/live/flow_status.hpp"
#include "app/shell/screens/screen_checks.hpp"
#include "app/shell/screens/shot_areas.hpp"

Q_IMPORT_QML_PLUGIN(Brackenfold_IconsPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_MonitorPlugin)

namespace brackenfold::app::screens {

namespace {

const QString monitorModule = QStringLiteral("Brackenfold.Monitor");

struct Width {
    const char* name;
    int width;
    int size;
};

// One width in each class, at the edges the monitor meets most.
const Width widths[] = {{"compact", 560, 0}, {"regular", 800, 1}, {"wide", 1200, 2}};

QVariantList series(std::initializer_list<double> values) {
    QVariantList list;
    for (const double value : values) list << value;
    return list;
}

QVariantList kpis() {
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
    QQuickItem* item = findNamed(root, name);
    if (!item) return name + QStringLiteral(": not shown");
    return probe(image, item, at, token(colour), name + QStringLiteral(" ") + colour);
}

// A translucent token over an opaque colour, as a fill shows on its ground.
QColor over(const QString& top, const QColor& ground) {
    const QColor tint = token(top);
    const float a = tint.alphaF();
    return QColor::fromRgbF(tint.redF() * a + ground.redF() * (1.0F - a), tint.greenF() * a + ground.greenF() * (1.0F - a),
                            tint.blueF() * a + ground.blueF() * (1.0F - a));
}

QColor onWindow(const QString& top) { return over(top, token(QStringLiteral("win"))); }

// The fill of a pill or badge, probed just inside its leading end.
QString fillProbe(const QImage& image, QQuickItem* root, const QString& name, const QColor& expected) {
    QQuickItem* item = findNamed(root, name);
    if (!item) return name + QStringLiteral(": not shown");
    return probe(image, item, {3, item->height() / 2}, expected, name + QStringLiteral(" fill"));
}

QString widthCheck(QQuickItem* root, const QString& name, double expected) {
    QQuickItem* item = findNamed(root, name);
    if (!item) return name + QStringLiteral(": not shown");
    if (std::abs(item->width() - expected) <= 0.5) return {};
    return QStringLiteral("%1 is %2 wide, not %3").arg(name).arg(item->width()).arg(expected);
}

QString absent(QQuickItem* root, const QString& name) {
    return findNamed(root, name) ? name + QStringLiteral(" shown where it must not be") : QString();
}

// Each piece is shot at a fixed height; one that needs more is squeezed.
Probes withFitCheck(Probes probes) {
    return [probes = std::move(probes)](const QImage& image, QQuickItem* root) {
        QStringList found = probes ? probes(image, root) : QStringList();
        if (root->implicitHeight() > root->height() + 0.5) {
            found << QStringLiteral("squeezed: needs %1 high, has %2").arg(root->implicitHeight()).arg(root->height());
        }
        return found;
    };
}

QVariantMap endpoint(const char* title, int status) {
    return {{"title", QString::fromUtf8(title)}, {"status", status}, {"port", 443}, {"ip", QStringLiteral("192.0.2.44")},
            {"rawIP", QStringLiteral("192.0.2.44")}, {"proto", QStringLiteral("TCP")}, {"geo", QStringLiteral("🇩🇪")},
            {"bytesDown", QStringLiteral("312.4 KB")}};
}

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

}  // namespace

QStringList renderMonitorShots(Renderer& renderer, const QString& look, QObject*) {
    app::testing::installQuietIcons(renderer.engine());
    // The rows tint under the pointer; the shots show them at rest.
    const QPoint pointer = QCursor::pos();
    QCursor::setPos(-1000, -1000);
    const auto render = [&renderer](Shot shot) {
        shot.probes = withFitCheck(std::move(shot.probes));
        return renderer.render(shot);
    };
    QStringList failures;
    const int allow = static_cast<int>(FlowStatus::allow);
    const int deny = static_cast<int>(FlowStatus::deny);
    const int pending = static_cast<int>(FlowStatus::pending);

    // The figure strip: fixed 176-wide cards scrolling sideways when compact,
    // shared width otherwise, stopping at 1600 on a very wide screen.
    for (const Width& w : {Width{"compact", 560, 0}, Width{"regular", 800, 1}, Width{"wide", 1900, 2}}) {
        failures << render(
            {QStringLiteral("monitor-kpis-%1-%2.png").arg(w.name, look),
             monitorModule,
             QStringLiteral("KpiStrip"),
             {{"kpis", kpis()}, {"size", w.size}},
             QSize(w.width, 116),
             {},
             [w](const QImage& image, QQuickItem* root) {
                 const double card = w.size == 0 ? 176 : (std::min(w.width, 1600) - 3) / 4.0;
                 QStringList found{widthCheck(root, QStringLiteral("kpi.Live connections"), card),
                                   widthCheck(root, QStringLiteral("kpi.Blocked"), card),
                                   centreProbe(image, root, QStringLiteral("liveDot"), QStringLiteral("teal"))};
                 if (w.width > 1600) {
                     found << probe(image, root, {1700, 40}, onWindow(QStringLiteral("line")),
                                    QStringLiteral("the band past 1600"));
                 }
                 return found;
             }});
    }

    // The toolbar, with blocked connections and the blocked chip chosen.
    for (const Width& w : widths) {
        failures << render(
            {QStringLiteral("monitor-toolbar-%1-%2.png").arg(w.name, look),
             monitorModule,
             QStringLiteral("MonitorToolbar"),
             {{"size", w.size}, {"filter", 2}, {"appCount", 6}, {"connectionCount", 38}, {"blockedCount", 4}},
             QSize(w.width - 32, w.size == 0 ? 64 : 30),
             {},
             [w](const QImage& image, QQuickItem* root) {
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
        QVariantMap browser = group("Firefox ESR", "F", "org.debian.firefox-esr");
        browser.insert({{"decision", true}, {"selected", true}, {"size", w.size}});
        QVariantMap unsignedApp = group("backup-sync.sh", "B", "");
        unsignedApp.insert({{"isRecognized", false},
                            {"appDescription", QString()},
                            {"connections", 1},
                            {"tint", token(QStringLiteral("amber"))},
                            {"size", w.size}});
        QVariantMap denied = group("Telemetry Uploader Helper for a Very Long Product Name", "T", "com.example.telemetry");
        denied.insert({{"decision", false}, {"roleLine", QStringLiteral("Helper")}, {"size", w.size},
                       {"tint", token(QStringLiteral("coral"))}, {"lastInBlock", true}});
        const QSet<QString> mayBeCut{QStringLiteral("appName"), QStringLiteral("appDescription"),
                                     QStringLiteral("signerValue")};
        failures << render(
            {QStringLiteral("monitor-app-selected-%1-%2.png").arg(w.name, look), monitorModule,
             QStringLiteral("AppGroupRow"), browser, QSize(w.width, 61), mayBeCut,
             [](const QImage& image, QQuickItem* root) {
                 const QColor selected = onWindow(QStringLiteral("accentDim"));
                 return QStringList{fillProbe(image, root, QStringLiteral("decisionBadge"),
                                              over(QStringLiteral("tealDim"), selected)),
                                    probe(image, root, {2, 2}, selected, QStringLiteral("selected application"))};
             }});
        failures << render({QStringLiteral("monitor-app-unsigned-%1-%2.png").arg(w.name, look), monitorModule,
                                     QStringLiteral("AppGroupRow"), unsignedApp, QSize(w.width, 61), mayBeCut,
                                     [](const QImage&, QQuickItem* root) -> QStringList {
                                         QQuickItem* signer = findNamed(root, QStringLiteral("signerValue"));
                                         if (!signer || signer->property("text").toString() != "No identity") {
                                             return {QStringLiteral("the unsigned program does not say No identity")};
                                         }
                                         return {};
                                     }});
        failures << render(
            {QStringLiteral("monitor-app-denied-%1-%2.png").arg(w.name, look), monitorModule,
             QStringLiteral("AppGroupRow"), denied, QSize(w.width, 61), mayBeCut,
             [](const QImage& image, QQuickItem* root) {
                 return QStringList{
                     fillProbe(image, root, QStringLiteral("decisionBadge"), onWindow(QStringLiteral("coralDim")))};
             }});
    }

    // Endpoint rows: the denied one with its Blocked pill, selected; three
    // merged flows with a telemetry tag; a NAT64 destination; one awaiting review.
    for (const Width& w : widths) {
        QVariantMap blocked = endpoint("ads.tracker.example", deny);
        blocked.insert({{"tag", QStringLiteral("Blocked")}, {"selected", true}, {"size", w.size}});
        QVariantMap merged = endpoint("telemetry.example.org", allow);
        merged.insert({{"count", 3}, {"endpointTag", QStringLiteral("Telemetry")}, {"size", w.size}});
        QVariantMap nat64 = endpoint("ipv4only.example.net", allow);
        nat64.insert({{"ip", QStringLiteral("192.0.2.33")}, {"rawIP", QStringLiteral("64:ff9b::c000:221")},
                      {"selected", true}, {"size", w.size}});
        QVariantMap review = endpoint("cdn.example.net", pending);
        review.insert({{"ip", QStringLiteral("2001:db8::1")}, {"rawIP", QStringLiteral("2001:db8::1")},
                       {"proto", QStringLiteral("UDP")}, {"size", w.size}, {"lastInBlock", true}});
        const auto rowShot = [&](const char* name, const QVariantMap& properties, Probes probes) {
            return render({QStringLiteral("monitor-endpoint-%1-%2-%3.png").arg(QString::fromUtf8(name), w.name, look),
                                    monitorModule, QStringLiteral("EndpointRow"), properties, QSize(w.width, 34),
                                    {QStringLiteral("endpointTitle"), QStringLiteral("endpointAddress")},
                                    std::move(probes)});
        };
        failures << rowShot("blocked", blocked, [](const QImage& image, QQuickItem* root) {
            return QStringList{probeAt(image, root, QStringLiteral("selectionBar"), {1, 10}, QStringLiteral("coral")),
                               fillProbe(image, root, QStringLiteral("blockedTag"),
                                         over(QStringLiteral("coralDim"), onWindow(QStringLiteral("coralDim"))))};
        });
        failures << rowShot("merged", merged, [w](const QImage& image, QQuickItem* root) {
            QStringList found{findNamed(root, QStringLiteral("mergePill")) ? QString() : QStringLiteral("no ×3 pill")};
            if (w.size == 0) {
                found << absent(root, QStringLiteral("catalogTag")) << absent(root, QStringLiteral("endpointBytes"));
            } else {
                found << fillProbe(image, root, QStringLiteral("catalogTag"), onWindow(QStringLiteral("coralDim")));
            }
            return found;
        });
        failures << rowShot("nat64", nat64, [](const QImage& image, QQuickItem* root) {
            return QStringList{probeAt(image, root, QStringLiteral("selectionBar"), {1, 10}, QStringLiteral("teal"))};
        });
        failures << rowShot("review", review, [w](const QImage& image, QQuickItem* root) -> QStringList {
            // Inside the clock's filled face, clear of its hands.
            QQuickItem* mark = findNamed(root, QStringLiteral("statusMark"));
            QStringList found{mark ? probe(image, mark, {mark->width() * 0.3, mark->height() * 0.72},
                                           token(QStringLiteral("amber")), QStringLiteral("review mark amber"))
                                   : QStringLiteral("no status mark")};
            if (w.size == 0) {
                found << absent(root, QStringLiteral("endpointAddress"));
            } else if (!findNamed(root, QStringLiteral("endpointAddress"))) {
                found << QStringLiteral("no address");
            }
            return found;
        });
    }
    QCursor::setPos(pointer);
    return failures;
}

}  // namespace brackenfold::app::screens
