// The window's renderings: the main window at the widths where its layout
// changes and with its rules not enforced, and the top bar for every filter
// status.

#include <QQuickItem>

#include <cmath>
#include <utility>

#include "app/services/rules/rules_write_obstacle.hpp"
#include "app/shell/screens/fixtures.hpp"
#include "app/shell/screens/screen_checks.hpp"
#include "app/shell/screens/shot_areas.hpp"

namespace brackenfold::app::screens {

namespace {

// One row is one rendering of the top bar. The status and message are set on a fixture firewall,
// and the name tells the image files apart, so it has to be unique in the table.
struct StatusSample {
    const char* name;
    FirewallStatusObject::Value status;
    const char* message;
    // Reaches the TopBar as its windowClass and also picks the strip's width: 0 renders 540 wide,
    // any other value 880.
    int windowClass;
};

// Shared by the two failed-long rows, so the same text is laid out once at 880 wide and once at
// 540.
const char* const longFailure =
    "The filter could not be enabled: the administrator helper refused the request because the authentication "
    "dialog was dismissed before an administrator password was entered, so nothing was changed on this computer.";

// Only Failed rows carry a message. Failed has four of them, because its layout depends on the
// text: short, long at both widths, and empty.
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
    {"demonstration", FirewallStatusObject::Demonstration, "", 1},
};

}  // namespace

// Every render call appends its findings to one list, which is returned whole, so a failed picture
// does not stop the later ones. The checks passed along return one string per finding, and an
// empty string stands for a check that found nothing wrong. The fixtures are parented to `owner`,
// not deleted here, so they live on after the return.
QStringList renderWindowShots(Renderer& renderer, const QString& look, QObject* owner) {
    QStringList failures;
    auto* firewall = new FixtureFirewall;
    firewall->setParent(owner);
    firewall->status = FirewallStatusObject::Enabled;
    auto* rules = new FixtureRules;
    rules->setParent(owner);
    rules->ruleCount = 3;
    auto* review = new FixtureReview;
    review->setParent(owner);
    // The two texts below spell out this 3 themselves. Change all three together, or the window
    // will show counts that disagree.
    review->undecidedApps = 3;
    review->sidebarLine = QStringLiteral("Monitoring · 3 to review");
    review->detail = QStringLiteral("3 apps are waiting for a decision, out of 6 apps · 42 connections in the last minute.");

    // Taking a QObject* makes each variant hold that base pointer, whatever fixture class is
    // passed in.
    const auto object = [](QObject* o) { return QVariant::fromValue(o); };
    const QString window = QStringLiteral("Brackenfold.Window");

    // The window at the five widths that matter, on Monitor and on Rules.
    for (const int width : {720, 1087, 1088, 1180, 1280}) {
        // Five widths by two sections give ten images. The number is what the window receives as
        // `section`, the word only goes into the file name; 1087 and 1088 sit on either side of
        // the width where the inspector starts to float.
        for (const auto& [section, name] : {std::pair{1, "monitor"}, std::pair{3, "rules"}}) {
            failures << renderer.render(
                {QStringLiteral("window-%1-%2-%3.png").arg(name).arg(width).arg(look),
                 window,
                 QStringLiteral("MainWindow"),
                 {{"firewall", object(firewall)}, {"rules", object(rules)}, {"review", object(review)},
                  {"section", section}, {"animated", false}},
                 QSize(width, 726),
                 {QStringLiteral("reviewLine"), QStringLiteral("navLabel")},
                 [section](const QImage& image, QQuickItem* root) {
                     QStringList found{centreProbe(image, root, QStringLiteral("enforcementDot"), "accent")};
                     // The row looked up follows the section being rendered, so the accent bar is
                     // expected on Monitor's row for 1 and on Rules' row for 3.
                     QQuickItem* selected =
                         findNamed(root, section == 1 ? QStringLiteral("nav.Monitor") : QStringLiteral("nav.Rules"));
                     if (selected) {
                         // The point is in the row's own coordinates: 1 in from its left edge and
                         // halfway down, so (1, 15) for a row 30 high.
                         found << probe(image, selected, {1, selected->height() / 2}, token("accent"),
                                        QStringLiteral("selected row's accent bar"));
                     }
                     return found;
                 }});
        }
    }
    // Beside a demonstration, the window at every size a sweep shows a screen at.
    auto* demonstration = new FixtureFirewall;
    // A second firewall, because the first must stay Enabled for the inspector and not-enforced
    // renderings further down.
    demonstration->setParent(owner);
    demonstration->status = FirewallStatusObject::Demonstration;
    for (const QSize size : sweepSizes) {
        failures << renderer.render(
            {QStringLiteral("window-demonstration-%1x%2-%3.png").arg(size.width()).arg(size.height()).arg(look),
             window,
             QStringLiteral("MainWindow"),
             {{"firewall", object(demonstration)}, {"rules", object(rules)}, {"review", object(review)},
              {"section", 1}, {"animated", false}},
             size,
             {QStringLiteral("reviewLine"), QStringLiteral("navLabel")},
             [](const QImage& image, QQuickItem* root) {
                 // Two findings per size: the pill's dot must have the accent colour, and the
                 // Enable filter button must be absent. Here finding the item is the failure, the
                 // reverse of the Idle top bar check below.
                 return QStringList{centreProbe(image, root, QStringLiteral("pillDot"), "accent"),
                                    findNamed(root, QStringLiteral("enableFilter"))
                                        ? QStringLiteral("an Enable filter button beside a demonstration")
                                        : QString()};
             }});
    }

    // The floating inspector over Monitor below 1088.
    failures << renderer.render({QStringLiteral("window-monitor-inspector-open-1087-%1.png").arg(look),
                                 window,
                                 QStringLiteral("MainWindow"),
                                 {{"firewall", object(firewall)}, {"rules", object(rules)}, {"review", object(review)},
                                  {"section", 1}, {"inspectorOverlayOpen", true}, {"animated", false}},
                                 QSize(1087, 726),
                                 {QStringLiteral("reviewLine"), QStringLiteral("navLabel")},
                                 {}});

    // Rules saved but not enforced: the warning over the Rules section with
    // the store's real cause, and nothing of it on a section without it.
    auto* unsynced = new FixtureRules;
    // Its own rules fixture, with the same count of 3, so the shared one is not marked as
    // unsynced.
    unsynced->setParent(owner);
    unsynced->ruleCount = 3;
    unsynced->extensionSynced = false;
    // The text comes from the function that explains the obstacle, filled with the default
    // directory and group. The check below compares the banner with this same string, so a change
    // of wording needs no edit here.
    unsynced->notEnforcedDetail = QString::fromStdString(notEnforcedExplanation(
        RulesWriteObstacle::notInGroup,
        {.directory = std::string(platform::paths::SharedLocation::defaultDirectory),
         .groupName = std::string(platform::paths::SharedLocation::defaultGroup)}));
    // Rules must show the banner and Map must not, though both windows get the same unsynced
    // fixture.
    for (const auto& [section, name] : {std::pair{3, "rules"}, std::pair{2, "map"}}) {
        failures << renderer.render(
            {QStringLiteral("window-%1-not-enforced-1180-%2.png").arg(name, look),
             window,
             QStringLiteral("MainWindow"),
             {{"firewall", object(firewall)}, {"rules", object(unsynced)}, {"review", object(review)},
              {"section", section}, {"animated", false}},
             QSize(1180, 726),
             {QStringLiteral("reviewLine"), QStringLiteral("navLabel")},
             [section, detail = unsynced->notEnforcedDetail](const QImage& image, QQuickItem* root) -> QStringList {
                 QQuickItem* banner = findNamed(root, QStringLiteral("notEnforcedBanner"));
                 if (section == 2) {
                     return {banner ? QStringLiteral("the not-enforced banner shows on Map") : QString()};
                 }
                 // Each step needs the one before: the explanation is searched for inside the
                 // banner, and the fill is measured only once the text is right. One failure
                 // therefore hides the later ones.
                 if (!banner) return {QStringLiteral("no not-enforced banner over the section")};
                 QQuickItem* explanation = findNamed(banner, QStringLiteral("explanation"));
                 if (!explanation || explanation->property("text").toString() != detail) {
                     return {QStringLiteral("the banner does not give the store's cause")};
                 }
                 // The fill is a veil of amber over whatever lies behind the
                 // banner, read just below it.
                 const qreal x = banner->width() / 2;
                 // The scene position is in logical units and the image in device pixels, hence
                 // the factor: at a ratio of 2, scene point (590, 100) is read at pixel (1180,
                 // 200). Adding 4 to the height puts the point outside the banner, where no veil
                 // covers the ground.
                 const QPointF behind = banner->mapToScene({x, banner->height() + 4}) * image.devicePixelRatio();
                 const QColor ground = image.pixelColor(behind.toPoint());
                 const QColor veil = token("amberDim");
                 const double a = veil.alphaF();
                 // Blends one channel of the veil over the ground by the veil's alpha. With alpha
                 // 0.25, ground 200 and veil 100, the result is 200 * 0.75 + 100 * 0.25 = 175.
                 const auto over = [a](int g, int v) { return static_cast<int>(std::lround(g * (1 - a) + v * a)); };
                 const QColor expected(over(ground.red(), veil.red()), over(ground.green(), veil.green()),
                                       over(ground.blue(), veil.blue()));
                 // Probed 6 above the bottom edge, only 10 from where the ground was read. The
                 // expected colour holds as long as the background is the same at both points.
                 return {probe(image, banner, {x, banner->height() - 6}, expected,
                               QStringLiteral("not-enforced banner fill"))};
             }});
    }

    // The top bar strip for every status.
    for (const StatusSample& sample : statusSamples) {
        // A fresh firewall for each row, so no status or message carries over from the row before.
        auto* strip = new FixtureFirewall;
        strip->setParent(owner);
        strip->status = sample.status;
        strip->failureMessage = QString::fromUtf8(sample.message);
        const QString file = QStringLiteral("topbar-%1-%2.png").arg(sample.name, look);
        failures << renderer.render(
            {file,
             window,
             QStringLiteral("TopBar"),
             {{"firewall", object(strip)}, {"windowClass", sample.windowClass}, {"showsSearch", true},
              {"showsInspectorToggle", true}},
             QSize(sample.windowClass == 0 ? 540 : 880, 46),
             {QStringLiteral("failureMessage")},
             [status = sample.status](const QImage& image, QQuickItem* root) -> QStringList {
                 // Idle is the status that must offer the button. Its fill is probed 4 in from the
                 // left edge at mid-height, which needs the button to exist first.
                 if (status == FirewallStatusObject::Idle) {
                     QQuickItem* button = findNamed(root, QStringLiteral("enableFilter"));
                     if (!button) return {QStringLiteral("no Enable filter button")};
                     return {probe(image, button, {4, button->height() / 2}, token("accent"),
                                   QStringLiteral("Enable filter fill"))};
                 }
                 if (status == FirewallStatusObject::Enabled || status == FirewallStatusObject::Demonstration) {
                     return {centreProbe(image, root, QStringLiteral("pillDot"), "accent")};
                 }
                 // Applies to all four Failed rows: Retry has to be there even when the message is
                 // empty or too long for the strip.
                 if (status == FirewallStatusObject::Failed) {
                     return {findNamed(root, QStringLiteral("retry")) ? QString() : QStringLiteral("no Retry")};
                 }
                 // Activating, Enabling, NeedsApproval, NeedsReboot and Updating are rendered with
                 // no colour or item check of their own.
                 return {};
             }});
    }

    return failures;
}

}  // namespace brackenfold::app::screens
