// The inspector column at its fixed width over a monitor view model fed at
// the fixed time, on rules of its own in a temporary directory: nothing
// selected; an allowed connection with its vendor, service, NAT64 address,
// merged count and block offers; a connection blocked app-wide; one blocked
// by a domain rule; an unsigned program; a rule set that is read-only; an
// application with its badge; a confirmation open. Then the connection
// tester's two final pictures.

#include <QEventLoop>
#include <QQuickWindow>
#include <QQuickItem>
#include <QTimer>
#include <QVariantMap>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/monitor/icons/quiet_icons.hpp"
#include "app/monitor/inspector/inspector_model.hpp"
#include "app/monitor/monitor_test_feed.hpp"
#include "app/services/rules/rules_test_support.hpp"
#include "app/shell/screens/screen_checks.hpp"
#include "app/shell/screens/shot_areas.hpp"

// Keeps the statically linked Inspector plugin in the program, so that its QML types can be loaded
// by module name.
Q_IMPORT_QML_PLUGIN(Brackenfold_InspectorPlugin)

namespace brackenfold::app::screens {
namespace {

const QString inspectorModule = QStringLiteral("Brackenfold.Inspector");
// The size of every panel shot. The width is also what columnWidth compares against, and the
// height decides what inView accepts.
const QSize column(268, 726);

using testing::any;
using testing::family;
using testing::host;
using testing::suffix;

// Used for the flows' signing id, for the rules and for selecting the application. All three have
// to be the same string, or the rules and the selection would miss the traffic.
const std::string firefox = "org.mozilla.firefox";

// Builds a flow whose numbers all follow from its id, so flows differ but each run gives the same
// picture. Id 2 gets pid 402, 96,000 bytes in, 8,000 bytes out, and was last seen 8 seconds before
// the fixed time.
shared::SharedFlow liveFlow(std::uint64_t id, const char* process, std::optional<std::string> signingId,
                            const char* host, const char* ip, const char* state) {
    shared::SharedFlow f;
    f.id = id;
    f.processName = process;
    f.signingId = std::move(signingId);
    // Marks the signature check as finished, so a flow without a signing id stands for an unsigned
    // program and not for one still being looked up.
    f.signerEvidenceResolved = true;
    f.pid = 400 + static_cast<std::int32_t>(id);
    f.host = std::string(host);
    f.ip = ip;
    f.port = 443;
    f.proto = "tcp";
    f.bytesIn = 48'000 * id;
    f.bytesOut = 4'000 * id;
    // The id is unsigned; the cast keeps the subtraction in signed milliseconds. A higher id means
    // an older flow.
    f.lastSeenMs = fixedNowMs - 4'000 * static_cast<std::int64_t>(id);
    f.state = state;
    return f;
}

// What the daemon blocked before the shot, as the fixture's rules say.
enum class Blocked { nothing, browser, tracker };

// A browser reaching an analytics host twice through a NAT64 address and a
// tracker, and an unsigned script.
std::vector<shared::SharedFlow> traffic(Blocked blocked) {
    // Blocked::browser denies every host asked about, Blocked::tracker only ads.tracker.example,
    // and Blocked::nothing none. The string literals it returns live as long as the program, so
    // passing them on as pointers is fine.
    const auto state = [blocked](const char* host) {
        // The string_view makes this a comparison of characters; two plain char pointers would be
        // compared by address.
        const bool denied = blocked == Blocked::browser ||
                            (blocked == Blocked::tracker && std::string_view(host) == "ads.tracker.example");
        return denied ? "blocked" : "allowed";
    };
    // All browser flows share one process name and signing id. The address in flows 1 and 2 is an
    // IPv4 address behind the NAT64 prefix 64:ff9b::/96: c000 is 192.0 and 024d is 2.77, so it
    // stands for 192.0.2.77. The script's flow bypasses this helper and stays allowed in every
    // case.
    const auto browser = [&](std::uint64_t id, const char* host, const char* ip) {
        return liveFlow(id, "firefox-esr", firefox, host, ip, state(host));
    };
    return {
        browser(1, "www.google-analytics.com", "64:ff9b::c000:24d"),
        browser(2, "www.google-analytics.com", "64:ff9b::c000:24d"),
        browser(3, "ads.tracker.example", "192.0.2.66"),
        browser(4, "www.mozilla.org", "192.0.2.10"),
        liveFlow(5, "backup-sync.sh", std::nullopt, "backup.example.com", "198.51.100.20", "allowed"),
    };
}

// Joins a rule store, a snapshot feed, a monitor view model and the inspector, and leaves them
// settled, ready for a selection. The states of the flows come from the blocked argument and are
// not worked out from the rules, so a caller has to pass a pair that agrees, such as a rule
// blocking the whole browser with Blocked::browser.
class InspectorFixture {
public:
    // `namesFromTraffic`: the flows carry no host; the naming helper's names give them theirs.
    explicit InspectorFixture(std::vector<StoredRule> rules = {}, Blocked blocked = Blocked::nothing,
                              bool readOnly = false, bool namesFromTraffic = false) {
        // The shared rules file is what makes the store read-only, so it has to be in place before
        // makeStore builds the store. The read-only shot passes no rules to add.
        if (readOnly) {
            world_.writeShared(R"({"default":"SilentAllow","rules":[)"
                               R"({"process":{"Unknown":null},"scope":"AnyEndpoint","action":"Allow"}]})");
        }
        store_ = world_.makeStore();
        for (const StoredRule& rule : rules) store_->add(rule);
        // The view model subscribes to the feed and keeps a plain pointer to the store, so both
        // must exist first. Rules are already in the store by now, and the traffic is published
        // only after the inspector is attached.
        viewModel_ = std::make_unique<MonitorViewModel>(MonitorViewModel::Services{
            .subscribeToFeed = feed_.subscription(),
            .ruleStore = store_.get(),
            .dispatcher = world_.dispatcher,
            .now = [] { return fixedNowMs; },
        });
        inspector_.setViewModel(viewModel_.get());
        std::vector<shared::SharedFlow> flows = traffic(blocked);
        SniNames names;
        if (namesFromTraffic) {
            // Takes the name out of the flow and leaves nullopt behind, in one step. Dereferencing
            // is fine because liveFlow gives every flow a host. Flows 1 and 2 have the same
            // address and name; emplace keeps the first entry and ignores the second.
            for (shared::SharedFlow& flow : flows) names.emplace(flow.ip, *std::exchange(flow.host, std::nullopt));
        }
        feed_.publish(std::move(flows), names);
        // Finishes the work queued by the snapshot. Without it the groups could still be empty,
        // and a selection made right after construction would find nothing.
        world_.dispatcher->runUntilIdle();
    }

    // Searches all groups for the shown host name. If several flows match, the last one stays
    // selected; if none does, the selection is left as it was.
    void selectEndpointTo(const std::string& host) {
        for (const AppGroupVM& group : viewModel_->groups()) {
            for (const FlowVM& flow : group.flows) {
                if (flow.host == host) viewModel_->setSelectedID(flow.id);
            }
        }
    }
    void selectApp(const std::string& id) { viewModel_->setSelectedAppID(id); }
    InspectorModel& inspector() { return inspector_; }

    // Hands out a pointer to a member, so the fixture has to live until the render call returns.
    // Each shot's block below sees to that.
    QVariantMap properties() { return {{"model", QVariant::fromValue<QObject*>(&inspector_)}}; }

private:
    // Members are destroyed from the last to the first: the inspector goes before the view model
    // it watches, and the view model before the feed and the store it points to. Reordering them
    // would leave pointers to destroyed objects.
    testing::RulesWorld world_;
    std::unique_ptr<RuleStore> store_;
    testing::SnapshotFeed feed_;
    std::unique_ptr<MonitorViewModel> viewModel_;
    InspectorModel inspector_;
};

// isVisible also takes the parents into account, so an item inside a hidden parent fails just as a
// missing one does.
QString shown(QQuickItem* root, const QString& name) {
    QQuickItem* item = findNamed(root, name);
    return item && item->isVisible() ? QString() : name + QStringLiteral(": not shown");
}

// Passes both when the item is missing and when it exists but is not visible, as the QML may do
// either.
QString hidden(QQuickItem* root, const QString& name) {
    QQuickItem* item = findNamed(root, name);
    return item && item->isVisible() ? name + QStringLiteral(" shown where it must not be") : QString();
}

// A missing item fails whichever state is expected. isEnabled includes the parents, so a button
// inside a disabled area counts as disabled.
QString enabled(QQuickItem* root, const QString& name, bool expected) {
    QQuickItem* item = findNamed(root, name);
    if (!item) return name + QStringLiteral(": not shown");
    if (item->isEnabled() == expected) return {};
    return name + (expected ? QStringLiteral(" disabled") : QStringLiteral(" enabled"));
}

// Compares the text alone; whether the item is visible or in view needs a check of its own.
QString textOf(QQuickItem* root, const QString& name, const QString& expected) {
    QQuickItem* item = findNamed(root, name);
    if (!item) return name + QStringLiteral(": not shown");
    const QString text = item->property("text").toString();
    return text == expected ? QString() : QStringLiteral("%1 reads \"%2\", not \"%3\"").arg(name, text, expected);
}

// Some visible text under `root` reads exactly `expected`.
QString showsText(QQuickItem* root, const QString& expected) {
    // A std::function with its type spelled out, because the lambda has to name itself to walk
    // down the tree.
    const std::function<bool(QQuickItem*)> search = [&](QQuickItem* item) {
        // Ends the walk at a hidden item, so text in a collapsed section does not count as shown.
        if (!item->isVisible()) return false;
        if (item->property("text").toString() == expected) return true;
        // Kept in a variable because childItems returns a new list on each call, and begin and end
        // must come from the same one.
        const QList<QQuickItem*> children = item->childItems();
        return std::any_of(children.begin(), children.end(), search);
    };
    return search(root) ? QString() : QStringLiteral("no text reads \"%1\"").arg(expected);
}

// The column keeps its width whatever it shows.
QString columnWidth(QQuickItem* root) {
    // The shot is rendered 268 wide, so this fails if content makes the panel set another width
    // for itself.
    return root->width() == column.width() ? QString()
                                           : QStringLiteral("the column is %1 wide").arg(root->width());
}

// The decision footer sits under the facts; a user scrolls down to it.
void scrollToTheDecision(QQuickItem* root) {
    // Needs the scroll area to exist, so it suits only shots with something selected.
    QQuickItem* scroll = findNamed(root, QStringLiteral("inspectorScroll"));
    // The furthest offset is the content height less the visible height: content of 900 in a view
    // of 726 gives 174. Content of 500 would give a negative offset, which max turns into 0.
    scroll->setProperty("contentY", std::max(0.0, scroll->property("contentHeight").toDouble() - scroll->height()));
}

// The item lies wholly inside the column's visible height.
QString inView(QQuickItem* root, const QString& name) {
    QQuickItem* item = findNamed(root, name);
    if (!item) return name + QStringLiteral(": not shown");
    // Mapped to the panel's coordinates, so the scroll offset is already included.
    const QRectF area = item->mapRectToItem(root, QRectF(0, 0, item->width(), item->height()));
    // Checks the vertical edges only. In the 726 high column, an item 40 high at 700 ends at 740
    // and fails.
    return area.top() >= 0 && area.bottom() <= root->height() ? QString()
                                                               : name + QStringLiteral(" is scrolled out of view");
}

const QSet<QString> mayBeCut{QStringLiteral("connectionTitle"), QStringLiteral("identityName")};

QStringList renderPanelShots(Renderer& renderer, const QString& look) {
    QStringList failures;
    // Adds what all panel shots have in common: the file name pattern, the column size and, after
    // the shot's own probes, the width check. The probes are moved into the wrapper, so the
    // caller's temporary may go away.
    const auto render = [&](const char* name, InspectorFixture& fixture, Probes probes,
                            std::function<void(QQuickItem*)> prepare = {}) {
        failures << renderer.render({QStringLiteral("inspector-%1-%2.png").arg(QString::fromLatin1(name), look),
                                     inspectorModule, QStringLiteral("InspectorPanel"), fixture.properties(), column,
                                     mayBeCut,
                                     [probes = std::move(probes)](const QImage& image, QQuickItem* root) {
                                         QStringList found = probes(image, root);
                                         found << columnWidth(root);
                                         return found;
                                     },
                                     std::move(prepare)});
    };

    {
        InspectorFixture fixture;
        // Clears the selection, so the empty state shows even if the first snapshot led to one.
        fixture.inspector().dismiss();
        render("nothing-selected", fixture, [](const QImage&, QQuickItem* root) {
            return QStringList{shown(root, QStringLiteral("inspectorEmpty")),
                               hidden(root, QStringLiteral("inspectorScroll"))};
        });
    }
    {
        // One fixture serves two pictures: the facts at the top, then the same selection scrolled
        // to the decision.
        InspectorFixture fixture;
        fixture.selectEndpointTo("www.google-analytics.com");
        // The flows with ids 1 and 2 share host and address and must appear as one entry reading
        // "2 connections", although their pids differ. The address is shown in its reported NAT64
        // form.
        render("allowed-connection", fixture, [](const QImage&, QQuickItem* root) {
            return QStringList{showsText(root, QStringLiteral("Browsers \u00b7 Mozilla")),
                               showsText(root, QStringLiteral("Google Analytics")),
                               showsText(root, QStringLiteral("reported as 64:ff9b::c000:24d (NAT64)")),
                               showsText(root, QStringLiteral("2 connections"))};
        });
        render(
            "allowed-connection-decision", fixture,
            [](const QImage&, QQuickItem* root) {
                // No rule applies and the traffic is allowed, so blocking is on offer and there is
                // nothing to allow again.
                return QStringList{inView(root, QStringLiteral("scopeLine")), inView(root, QStringLiteral("blockButton")),
                                   enabled(root, QStringLiteral("blockButton"), true),
                                   inView(root, QStringLiteral("blockAppLink")),
                                   hidden(root, QStringLiteral("allowButton"))};
            },
            scrollToTheDecision);
    }
    {
        InspectorFixture fixture({family(firefox, any(), false)}, Blocked::browser);
        fixture.selectEndpointTo("www.mozilla.org");
        render(
            "blocked-app-wide", fixture,
            [](const QImage&, QQuickItem* root) {
                return QStringList{textOf(root, QStringLiteral("inForceLine"),
                                          QStringLiteral("Blocked \u2014 every connection from Firefox")),
                                   enabled(root, QStringLiteral("allowButton"), true),
                                   inView(root, QStringLiteral("testerButton")), hidden(root, QStringLiteral("blockButton"))};
            },
            scrollToTheDecision);
    }
    {
        // A site allowed by a name only site blocking reads, inside a blocked
        // browser: the filter judges the bare address and blocks it.
        InspectorFixture fixture({family(firefox, any(), false), family(firefox, host("www.mozilla.org"), true)},
                                 Blocked::browser, false, true);
        // Set before the selection, so the inspector judges the connection with site blocking on.
        // The allow rule names this very host, yet the line in force must still cite the rule for
        // the whole browser, with a note about the allow that exists.
        fixture.inspector().setSiteBlocking(true);
        fixture.selectEndpointTo("www.mozilla.org");
        render(
            "blocked-past-a-named-allow", fixture,
            [](const QImage&, QQuickItem* root) {
                return QStringList{textOf(root, QStringLiteral("inForceLine"),
                                          QStringLiteral("Blocked \u2014 every connection from Firefox")),
                                   inView(root, QStringLiteral("existingAllowNote")),
                                   enabled(root, QStringLiteral("allowButton"), true)};
            },
            scrollToTheDecision);
    }
    {
        // The suffix tracker.example covers ads.tracker.example, and the panel writes it with a
        // leading dot. Blocked::tracker leaves the other flows allowed, as the rule would.
        InspectorFixture fixture({family(firefox, suffix("tracker.example"), false)}, Blocked::tracker);
        fixture.selectEndpointTo("ads.tracker.example");
        render(
            "blocked-by-domain", fixture,
            [](const QImage&, QQuickItem* root) {
                return QStringList{
                    textOf(root, QStringLiteral("inForceLine"), QStringLiteral("Blocked \u2014 .tracker.example")),
                    inView(root, QStringLiteral("allowButton"))};
            },
            scrollToTheDecision);
    }
    {
        InspectorFixture fixture;
        fixture.selectEndpointTo("backup.example.com");
        // Rendered without scrolling, so the note has to be in view as the panel opens. The script
        // has no signing id, and its block button must be disabled.
        render("unsigned", fixture, [](const QImage&, QQuickItem* root) {
            return QStringList{enabled(root, QStringLiteral("blockButton"), false),
                               inView(root, QStringLiteral("unsignedNote"))};
        });
    }
    {
        InspectorFixture fixture({}, Blocked::nothing, true);
        fixture.selectEndpointTo("www.mozilla.org");
        render(
            "read-only", fixture,
            [](const QImage&, QQuickItem* root) {
                // The button is disabled here too, but for another reason: this program is signed,
                // so the note about unsigned programs must not appear.
                return QStringList{enabled(root, QStringLiteral("blockButton"), false),
                                   inView(root, QStringLiteral("blockButton")),
                                   hidden(root, QStringLiteral("unsignedNote"))};
            },
            scrollToTheDecision);
    }
    {
        InspectorFixture fixture({family(firefox, any(), false)}, Blocked::browser);
        fixture.selectApp(firefox);
        // With the block already in force, only undoing it may be offered.
        render("application-blocked", fixture, [](const QImage&, QQuickItem* root) {
            return QStringList{textOf(root, QStringLiteral("appStateBadge"), QStringLiteral("Blocked")),
                               enabled(root, QStringLiteral("appBlockButton"), false),
                               enabled(root, QStringLiteral("appUnblockButton"), true)};
        });
    }
    {
        InspectorFixture fixture;
        fixture.selectApp(firefox);
        // The browser's traffic is allowed, but no rule says so; the badge must report the missing
        // rule and not call the application allowed.
        render("application-undecided", fixture, [](const QImage&, QQuickItem* root) {
            return QStringList{textOf(root, QStringLiteral("appStateBadge"), QStringLiteral("No app rule")),
                               enabled(root, QStringLiteral("appBlockButton"), true)};
        });
    }
    {
        InspectorFixture fixture;
        fixture.selectEndpointTo("www.google-analytics.com");
        // Called before the panel is loaded, so the confirmation has to open from a request
        // already waiting in the model.
        fixture.inspector().requestBlock();
        render("confirmation", fixture, [](const QImage&, QQuickItem* root) {
            // The confirmation opens over the window, outside the column.
            QQuickItem* window = root->window()->contentItem();
            return QStringList{textOf(window, QStringLiteral("confirmationTitle"),
                                      QStringLiteral("Block www.google-analytics.com?")),
                               textOf(window, QStringLiteral("confirmationAction"), QStringLiteral("Block"))};
        });
    }
    return failures;
}

// Long enough for either outcome's verdict.
void waitForTheVerdict(QQuickItem*) {
    // A nested event loop keeps timers and animations running, where a sleep would freeze the
    // sheet before its last picture. Six tester shots wait 2.3 seconds each, about 14 seconds for
    // one look.
    QEventLoop loop;
    QTimer::singleShot(2300, &loop, &QEventLoop::quit);
    loop.exec();
}

// Replay and Done stand wholly inside the sheet, whatever the names.
QStringList buttonsInside(QQuickItem* sheet) {
    QStringList found;
    // The sheet's own rectangle, starting at 0, as both buttons are mapped into the sheet's
    // coordinates.
    const QRectF bounds(0, 0, sheet->width(), sheet->height());
    for (const QString& name : {QStringLiteral("testerReplay"), QStringLiteral("testerDone")}) {
        QQuickItem* button = findNamed(sheet, name);
        if (button == nullptr) {
            found << name + QStringLiteral(" is not shown");
            // Goes on to the other button, so one run reports both.
            continue;
        }
        const QRectF box = button->mapRectToItem(sheet, QRectF(0, 0, button->width(), button->height()));
        // A button touching the edge still counts as inside. One that sticks out sideways is
        // reported too, not just one pushed below the bottom by long names.
        if (!bounds.contains(box)) {
            found << QStringLiteral("%1 spans y %2 to %3, outside the sheet of height %4")
                         .arg(name)
                         .arg(box.top())
                         .arg(box.bottom())
                         .arg(bounds.height());
        }
    }
    return found;
}

QStringList renderTesterShots(Renderer& renderer, const QString& look) {
    QStringList failures;
    // A realistic pair, and names as long as a program and a host can be.
    const struct {
        const char* name;
        QString appName;
        QString destination;
    } names[] = {
        {"realistic", QStringLiteral("Thunderbird"), QStringLiteral("incoming.telemetry.mozilla.org")},
        {"long", QStringLiteral("Brackenfold Example Enterprise Mail and Calendar Synchronisation Assistant"),
         QStringLiteral("eu-west-3.edge-cache.regional-delivery.telemetry-collector.analytics.example-vendor."
                        "cloudfront-alternative.example.com")},
    };
    // Two name pairs with two outcomes each give four pictures, checked for layout only; the
    // wording is checked in the loop further down.
    for (const auto& pair : names) {
        for (const bool blocked : {true, false}) {
            // The empty braces after the properties leave the size open, since the sheet is not
            // bound to the column's width.
            failures << renderer.render(
                {QStringLiteral("inspector-tester-%1-%2-%3.png").arg(pair.name, blocked ? "blocked" : "allowed", look),
                 inspectorModule,
                 QStringLiteral("ConnectionTesterSheet"),
                 {{"appName", pair.appName}, {"destination", pair.destination}, {"blocked", blocked}},
                 {},
                 // A title too long for its node is cut in the middle.
                 {QStringLiteral("appNode"), QStringLiteral("destinationNode")},
                 [](const QImage&, QQuickItem* root) { return buttonsInside(root); },
                 waitForTheVerdict});
        }
    }
    // These names are short, so no node is listed as one that may be cut. The full headline is
    // compared, which shows that both names and the outcome reach the sheet.
    for (const bool blocked : {true, false}) {
        failures << renderer.render(
            {QStringLiteral("inspector-tester-%1-%2.png").arg(blocked ? "blocked" : "allowed", look),
             inspectorModule,
             QStringLiteral("ConnectionTesterSheet"),
             {{"appName", QStringLiteral("Firefox")},
              {"destination", QStringLiteral("ads.tracker.example")},
              {"blocked", blocked}},
             {},
             {},
             [blocked](const QImage&, QQuickItem* root) {
                 return QStringList{shown(root, QStringLiteral("testerDetail")),
                                    textOf(root, QStringLiteral("testerHeadline"),
                                           blocked ? QStringLiteral("Blocked \u2014 Firefox never reaches ads.tracker.example.")
                                                   : QStringLiteral("Allowed \u2014 Firefox reaches ads.tracker.example."))};
             },
             waitForTheVerdict});
    }
    return failures;
}

}  // namespace

// The owner parameter has no name because it is not needed: the panel fixtures own their models,
// and the tester takes plain values.
QStringList renderInspectorShots(Renderer& renderer, const QString& look, QObject*) {
    // Has to come before the first render, since the panels loaded afterwards take their icons
    // from this engine.
    app::testing::installQuietIcons(renderer.engine());
    // C++ does not fix which of the two calls runs first. They share no fixture, so either order
    // gives the same pictures.
    return renderPanelShots(renderer, look) + renderTesterShots(renderer, look);
}

}  // namespace brackenfold::app::screens
