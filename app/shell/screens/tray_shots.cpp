// The tray's renderings: its panel quiet and empty, with six apps, on a busy
// machine whose counts run to six digits under a long review line, and the
// consent-pending panel. The panels keep their own width whatever the
// screen, so a sweep shows each of them in every state, in both looks.

#include <QQuickItem>

#include <string>
#include <utility>
#include <vector>

#include "app/shell/screens/fixtures.hpp"
#include "app/shell/screens/screen_checks.hpp"
#include "app/shell/screens/shot_areas.hpp"
#include "app/shell/window/tray_panel_model.hpp"

namespace brackenfold::app::screens {

namespace {

// Makes one connection with an age counted back from the fixed time: 1'000 gives a lastSeenMs one
// second before fixedNowMs. Address, port and protocol are the same for all, so flows differ only
// by id, name, signingId, age and state.
brackenfold::shared::SharedFlow flow(const std::string& process, const std::string& signingId, std::int64_t ageMs,
                                     const char* state) {
    brackenfold::shared::SharedFlow f;
    // Counts on across the shots and both looks, so no two flows in a run share an id.
    static std::uint64_t nextId = 1;
    f.id = nextId++;
    f.processName = process;
    f.signingId = signingId;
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
    // The snapshot is a local captured by reference, so this feed may be called only while the
    // constructor runs; a model that asked again later would need a snapshot that lives longer.
    return new TrayPanelModel([&snapshot](QObject&, const SnapshotHandler& handler) { handler(snapshot); },
                              [] { return fixedNowMs; }, owner);
}

// The texts are taken as given, not counted from the flows, so the same review can stand beside an
// empty panel and a full one.
FixtureReview* reviewSaying(const QString& line, const QString& detail, QObject* owner) {
    auto* review = new FixtureReview;
    review->setParent(owner);
    review->sidebarLine = line;
    review->detail = detail;
    return review;
}

// Every count stands whole inside its third of the strip.
QStringList countsInTheirCells(QQuickItem* root) {
    QStringList found;
    for (const char* name : {"openCount", "blockedCount", "appCount"}) {
        QQuickItem* cell = findNamed(root, QString::fromLatin1(name));
        // All three cells name their number countValue, so it is looked up inside its own cell; a
        // search from the root could not tell them apart.
        QQuickItem* value = cell ? findNamed(cell, QStringLiteral("countValue")) : nullptr;
        if (!value) {
            found << QString::fromLatin1(name) + QStringLiteral(": not shown");
            continue;
        }
        const QRectF box = value->mapRectToItem(cell, QRectF(0, 0, value->width(), value->height()));
        // Half a unit is allowed on each side for rounding: in a cell 80 wide, a number ending at
        // 80.4 passes and one ending at 81 is reported.
        if (box.left() < -0.5 || box.right() > cell->width() + 0.5) {
            found << QStringLiteral("%1 reads \"%2\", wider than its cell").arg(QString::fromLatin1(name),
                                                                                 value->property("text").toString());
        }
    }
    return found;
}

}  // namespace

QStringList renderTrayShots(Renderer& renderer, const QString& look, QObject* owner) {
    QStringList failures;
    const auto object = [](QObject* o) { return QVariant::fromValue(o); };
    const QString window = QStringLiteral("Brackenfold.Window");
    // Names of texts that may be cut, since a review line or an app name can be longer than the
    // panel. The counts are not among them and must fit.
    const QSet<QString> elided{QStringLiteral("reviewLine"), QStringLiteral("recentName")};
    const auto trayShot = [&](const QString& name, TrayPanelModel* model, FixtureReview* review, Probes probes) {
        // The shot's own probes run first, then the count check that the tray states share. They
        // are captured by value because the parameter is gone once trayShot returns, while the
        // Shot still has to call them.
        const Probes everywhere = [probes](const QImage& image, QQuickItem* root) {
            return probes(image, root) << countsInTheirCells(root);
        };
        // The size stays empty because the panel brings its own width. The same probes fill both
        // probe slots, so the counts are checked whichever of the two is used.
        return Shot{QStringLiteral("tray-%1-%2.png").arg(name, look),
                    window,
                    QStringLiteral("TrayPanel"),
                    {{"model", object(model)}, {"review", object(review)}},
                    {},
                    elided,
                    everywhere,
                    {},
                    everywhere};
    };
    auto* monitoring = reviewSaying(QStringLiteral("Monitoring · 3 to review"),
                                    QStringLiteral("3 apps are waiting for a decision, out of 6 apps · 42 connections "
                                                   "in the last minute."),
                                    owner);

    // Nothing captured yet, and nothing heard from the filter.
    failures << renderer.renderPanel(trayShot(QStringLiteral("empty"), trayModel({}, owner), monitoring,
                                              [](const QImage& image, QQuickItem* root) {
                                                  // The dot's colour is what tells silence from
                                                  // traffic: ink3 here, accent in the next shot.
                                                  return QStringList{centreProbe(image, root,
                                                                                 QStringLiteral("activityDot"), "ink3"),
                                                                     findNamed(root, QStringLiteral("noTraffic"))
                                                                         ? QString()
                                                                         : QStringLiteral("no empty line")};
                                              }));

    // One flow per app, from one to six seconds old, with four different states among them; the
    // third carries a long process name to try the shortening of recentName.
    std::vector<brackenfold::shared::SharedFlow> six{
        flow("firefox-esr", "org.debian.firefox-esr.firefox-esr", 1'000, "allowed"),
        flow("thunderbird", "org.debian.thunderbird.thunderbird", 2'000, "blocked"),
        flow("org.gnome.Software.very-long-helper-process-name", "org.gnome.Software", 3'000, "pending"),
        flow("curl", "org.debian.curl.curl", 4'000, "closed"),
        flow("apt-get", "org.debian.apt.apt-get", 5'000, "allowed"),
        flow("signal-desktop", "org.signal.Signal", 6'000, "allowed"),
    };
    failures << renderer.renderPanel(trayShot(QStringLiteral("six-apps"), trayModel(std::move(six), owner), monitoring,
                                              [](const QImage& image, QQuickItem* root) {
                                                  return QStringList{centreProbe(
                                                      image, root, QStringLiteral("activityDot"), "accent")};
                                              }));

    // A busy machine: six-figure counts, hundreds of programs with long
    // names, and a review line longer than the panel.
    std::vector<brackenfold::shared::SharedFlow> busy;
    // Gives 640 programs with 234 or 235 flows each, aged from 500 to 150,499 ms. Every fifth flow
    // is blocked, and as 640 divides by 5, a program is blocked throughout or not at all: number 5
    // in all its flows, number 6 in none.
    for (int i = 0; i < 150'000; ++i) {
        const std::string program = "org.example.build-farm-worker-with-a-long-name-" + std::to_string(i % 640);
        busy.push_back(flow(program, program, 500 + i, i % 5 == 0 ? "blocked" : "allowed"));
    }
    auto* waiting = reviewSaying(QStringLiteral("Ready to review · 640 apps are waiting for a decision"),
                                 QStringLiteral("640 apps are waiting for a decision, out of 640 apps · 150000 "
                                                "connections in the last minute."),
                                 owner);
    failures << renderer.renderPanel(trayShot(QStringLiteral("busy"), trayModel(std::move(busy), owner), waiting,
                                              [](const QImage&, QQuickItem* root) {
                                                  QQuickItem* blocked = findNamed(root, QStringLiteral("blockedCount"));
                                                  QQuickItem* value =
                                                      blocked ? findNamed(blocked, QStringLiteral("countValue")) : nullptr;
                                                  const QString text = value ? value->property("text").toString() : QString();
                                                  // 150,000 flows with one in five blocked make
                                                  // 30,000. The text is compared exactly, so a
                                                  // shortened or grouped number fails, and so does a
                                                  // count that leaves out the older flows.
                                                  return QStringList{text == QStringLiteral("30000")
                                                                         ? QString()
                                                                         : QStringLiteral("blocked reads \"%1\"").arg(text)};
                                              }));

    // The consent-pending panel at its 260 points, its text wrapped, not cut.
    const Probes wrapped = [](const QImage&, QQuickItem* root) -> QStringList {
        auto* text = findNamed(root, QStringLiteral("explanation"));
        if (!text) return {QStringLiteral("no explanation")};
        if (text->property("lineCount").toInt() < 2) return {QStringLiteral("the explanation does not wrap")};
        // Wrapping alone does not prove that all lines show. A text 48 high with 48.4 of content
        // passes within the half unit; with 60 of content it is reported.
        if (text->height() + 0.5 < text->property("contentHeight").toReal()) {
            return {QStringLiteral("the explanation is cut short in height")};
        }
        return {};
    };
    // This panel is given no model or review and has no counts to check, so it does not go through
    // trayShot and passes wrapped in both probe slots itself.
    failures << renderer.renderPanel({QStringLiteral("consent-pending-%1.png").arg(look), window,
                                      QStringLiteral("ConsentPendingPanel"), {}, {}, {}, wrapped, {}, wrapped});
    return failures;
}

}  // namespace brackenfold::app::screens
