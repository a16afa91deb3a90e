// The weekly report card and the rules screen. The card reads a history
// written for the shot at the fixed time, at once on the rendering thread,
// and a history that is not there. The rules screen runs on a real rule
// store over a temporary shared directory: every kind of process and scope
// (at a regular width and at 600 wide), the Lockdown confirmation open,
// Lockdown on, and no rules; all four notices at once, which no one rules
// file can raise together, come from a stand-in for the screen's model.

#include <QQuickItem>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/records/history/history_test_support.hpp"
#include "app/records/report/report_card_model.hpp"
#include "app/records/rules/rule_list_model.hpp"
#include "app/records/rules/rules_screen_model.hpp"
#include "app/records/rules/rules_screen_texts.hpp"
#include "app/services/rules/rules_test_support.hpp"
#include "app/services/rules/rules_write_obstacle.hpp"
#include "app/shell/screens/screen_checks.hpp"
#include "app/shell/screens/shot_areas.hpp"
#include "core/ffi/history_store.hpp"
#include "core/history/history.hpp"
#include "platform/paths/temporary_location.hpp"

// Renders the report card and the rules screen to PNG files in one look, and gathers what the
// probes of each shot report. renderRecordsShots drives it all: it builds the data, puts a model
// over it, hands the model to the QML screen by property name and passes a probe that looks up
// items by object name in the rendered tree. The models are local objects lent to the scene, so
// each must live until its render call returns. The plugin imports link the two QML modules in
// statically, without which the engine could not load their screens.
Q_IMPORT_QML_PLUGIN(Brackenfold_ReportPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_RulesPlugin)

namespace brackenfold::app::screens {

// The rules screen's model with every value set by hand.
class FixtureRulesScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(brackenfold::app::RuleListModel* rules MEMBER rules CONSTANT)
    Q_PROPERTY(int ruleCount MEMBER ruleCount CONSTANT)
    Q_PROPERTY(bool extensionSynced MEMBER extensionSynced CONSTANT)
    Q_PROPERTY(QString notEnforcedDetail MEMBER notEnforcedDetail CONSTANT)
    Q_PROPERTY(bool rulesFileRejected MEMBER rulesFileRejected CONSTANT)
    Q_PROPERTY(QString rejectedBody MEMBER rejectedBody CONSTANT)
    Q_PROPERTY(bool lossless MEMBER lossless CONSTANT)
    Q_PROPERTY(int droppedRules MEMBER droppedRules CONSTANT)
    Q_PROPERTY(QString droppedTitle MEMBER droppedTitle CONSTANT)
    Q_PROPERTY(bool editable MEMBER editable CONSTANT)
    Q_PROPERTY(QString coverageStatement MEMBER coverageStatement CONSTANT)
    Q_PROPERTY(bool lockdown MEMBER lockdown CONSTANT)
    Q_PROPERTY(QString postureTitle MEMBER postureTitle CONSTANT)
    Q_PROPERTY(QString postureDescription MEMBER postureDescription CONSTANT)
    Q_PROPERTY(QString postureSymbol MEMBER postureSymbol CONSTANT)
    Q_PROPERTY(QString postureTint MEMBER postureTint CONSTANT)
    Q_PROPERTY(bool confirmingLockdown MEMBER confirmingLockdown CONSTANT)
    Q_PROPERTY(bool confirmationShown MEMBER confirmationShown CONSTANT)

public:
    // The defaults describe an editable, fully read and synced store with Lockdown off, so a shot
    // sets just what departs from that. The properties are CONSTANT and have no notify signal, so
    // every value must be in place before the screen is loaded; a later change would not reach its
    // bindings. This pointer is borrowed, and the list must outlive the screen.
    RuleListModel* rules = nullptr;
    int ruleCount = 0;
    bool extensionSynced = true;
    QString notEnforcedDetail;
    bool rulesFileRejected = false;
    QString rejectedBody;
    bool lossless = true;
    int droppedRules = 0;
    QString droppedTitle;
    bool editable = true;
    QString coverageStatement;
    bool lockdown = false;
    QString postureTitle;
    QString postureDescription;
    QString postureSymbol;
    QString postureTint;
    bool confirmingLockdown = false;
    bool confirmationShown = false;

    // The methods have empty bodies but must exist and be invokable, so that a call from the page
    // resolves. Nothing the page does can then alter the values set by hand.
    Q_INVOKABLE void deleteRule(const QString&) {}
    Q_INVOKABLE void requestLockdown() {}
    Q_INVOKABLE void cancelLockdown() {}
    Q_INVOKABLE void confirmLockdown() {}
    Q_INVOKABLE void turnOffLockdown() {}
};

namespace {

namespace fs = std::filesystem;
using namespace app::testing;

const QString reportModule = QStringLiteral("Brackenfold.Report");
const QString rulesModule = QStringLiteral("Brackenfold.Rules");

// Builds one history row from its age. The age counts back from the fixed time to when the
// connection was last seen, so a larger age means an older row.
nerit::FlowSnapshot connection(std::uint64_t id, std::int64_t ageMs, const char* process,
                               std::optional<std::string> signingId, std::optional<std::string> host,
                               nerit::FlowStateKind state) {
    nerit::FlowSnapshot row;
    row.flow_id = id;
    row.process_name = process;
    row.signing_id = std::move(signingId);
    row.remote_host = std::move(host);
    row.remote_ip = "192.0.2." + std::to_string(id % 200);
    row.remote_port = 443;
    row.proto = nerit::ProtoKind::Tcp;
    row.last_seen_ms = fixedNowMs - ageMs;
    // Every connection lasts half a second, so first seen always comes before last seen.
    row.first_seen_ms = row.last_seen_ms - 500;
    row.state = state;
    return row;
}

// A week of 1,284 connections: a browser busiest, a mail client reaching a
// tracker now and then, and an updater that is blocked.
void writeWeek(const fs::path& path) {
    std::vector<nerit::FlowSnapshot> rows;
    // Raised before each use, so ids start at 1 and no two rows share one.
    std::uint64_t id = 0;
    for (int hour = 0; hour < 7 * 24; ++hour) {
        // Hours count backwards from the fixed time. Hour 0 is one minute old and hour 25 is
        // 90,060,000 ms old, a day, an hour and a minute. The oldest, hour 167, is 601,260,000 ms
        // old, still inside the 604,800,000 ms of seven days, so no row falls off the edge of the
        // week.
        const std::int64_t age = std::int64_t{hour} * 3'600'000 + 60'000;
        // Busier in the daytime of the last three days.
        const int browser = hour < 72 && hour % 24 < 12 ? 9 : 4;
        // Hour 30 gives nine rows, since 30 is below 72 and 30 % 24 is 6; hour 40 gives four,
        // since 40 % 24 is 16. The first row of each hour goes to the analytics host and the rest
        // to the ordinary one. Adding i to the age keeps the times within an hour distinct.
        for (int i = 0; i < browser; ++i) {
            rows.push_back(connection(++id, age + i, "firefox-esr", "org.mozilla.firefox",
                                      i == 0 ? "www.google-analytics.com" : "www.debian.org",
                                      nerit::FlowStateKind::Closed));
        }
        // Mail connects every second hour, and every fourth of those connections goes to the
        // analytics host: hours 0, 8, 16 and so on. The offset of 20 ms lies past the browser's
        // largest, which is 8.
        if (hour % 2 == 0) {
            rows.push_back(connection(++id, age + 20, "thunderbird", "org.mozilla.thunderbird",
                                      hour % 8 == 0 ? "ssl.google-analytics.com" : "imap.example.org",
                                      nerit::FlowStateKind::Closed));
        }
        // Four times a day the updater is denied. It carries no signing id, so the history also
        // holds an app known by its process name alone.
        if (hour % 6 == 0) {
            rows.push_back(connection(++id, age + 30, "updater", std::nullopt, "updates.example.net",
                                      nerit::FlowStateKind::Denied));
        }
    }
    // The store's clock stands at the same fixed time as the rows, so their ages do not depend on
    // the day the shots are made. The writer is destroyed when this function returns, before the
    // card's model is given the path.
    nerit::HistoryStore writer(path.string(), nerit::HistoryOpenMode::ReadWrite,
                               nerit::history::OpenOptions{.clock = std::make_shared<nerit::flow::ManualClock>(
                                                               nerit::flow::from_unix_ms(fixedNowMs))});
    writer.record(rows);
}

// Makes a card model whose clock stands at the time writeWeek counts back from, so the card and
// the rows agree on which week is meant. The path is passed on unchecked, which lets the same
// function serve the shot without a database.
std::unique_ptr<ReportCardModel> reportModel(const fs::path& path) {
    return std::make_unique<ReportCardModel>(ReportCardModel::Services{
        .dispatcher = std::make_shared<testing::HeldDispatcher>(true),
        .clock = std::make_shared<nerit::flow::ManualClock>(nerit::flow::from_unix_ms(fixedNowMs)),
        .historyPath = path,
        .read = ReportCardModel::readReportCard,
    });
}

// The braces follow the field order of StoredRule: process, scope, then whether the rule allows.
// The inner pair wraps the path as the process.
StoredRule pathRule(std::string path, StoredRule::Scope scope, bool allow) {
    return {{StoredRule::Process::Path{std::move(path)}}, std::move(scope), allow};
}
// The process here carries no identifier at all, only the fact that it is unknown.
StoredRule unknownRule(StoredRule::Scope scope, bool allow) {
    return {{StoredRule::Process::Unknown{}}, std::move(scope), allow};
}

// Every kind of process, every kind of scope, both actions.
const std::vector<StoredRule>& everyKind() {
    static const std::vector<StoredRule> rules{
        signature("org.mozilla.firefox", host("www.debian.org"), true),
        family("org.mozilla.thunderbird", port(993), true),
        pathRule("/usr/bin/curl", suffix("example.com"), false),
        signature("org.gnome.Software.very.long.helper.process.identifier", ip("2001:db8::1"), false),
        signature("org.debian.apt", suffix(".debian.org"), true),
        pathRule("/opt/backup/bin/backup-sync", ip("192.0.2.44"), true),
        unknownRule(any(), false),
    };
    // The list is built on the first call and shared afterwards. Its order matters to callers that
    // pick by index: 0 is an Allow rule for a signature, 1 an Allow rule for a family and 2 a
    // Block rule for a path.
    return rules;
}

// A missing item reads as empty text, so a check for certain words fails without a null test of
// its own.
QString objectText(QQuickItem* root, const QString& name) {
    QQuickItem* item = findNamed(root, name);
    return item ? item->property("text").toString() : QString();
}

// A check that passes returns an empty string, not nothing. A probe's list therefore holds an
// entry for each call, and its length does not tell how many checks failed.
QString expectShown(QQuickItem* root, const QString& name) {
    return findNamed(root, name) ? QString() : name + QStringLiteral(": not shown");
}

// The mirror of expectShown, with the same empty string for a pass.
QString expectAbsent(QQuickItem* root, const QString& name) {
    return findNamed(root, name) ? name + QStringLiteral(" shown where it must not be") : QString();
}

// These object names go with every rules shot, in the place where the report card's shot names
// highlightApp.
const QSet<QString> rulesMayBeCut{QStringLiteral("ruleName"), QStringLiteral("processText"),
                                  QStringLiteral("scopeText"), QStringLiteral("identifierSelector")};

}  // namespace

// The window's sections that show the report card and the rules.
constexpr int reportSection = 0;
// These numbers must match the window's own order of sections, since renderScreen receives them as
// plain indexes.
constexpr int rulesSection = 3;

// The look is written into every file name, so one run per look does not overwrite another's
// images. The owner becomes the parent of the one model created on the heap. A failed probe does
// not stop the run; the later shots are still rendered.
QStringList renderRecordsShots(Renderer& renderer, const QString& look, QObject* owner) {
    QStringList failures;
    // Taking the argument as a QObject pointer makes each model enter the QVariant under that one
    // type, whatever its class. The variant does not own it.
    const auto object = [](QObject* o) { return QVariant::fromValue(o); };

    // The report card over a week of history, and over no history at all.
    platform::paths::TemporaryLocation temporary;
    // The temporary location is declared before both card models, so it is destroyed after them
    // and their paths stay valid for as long as they exist.
    const fs::path week = temporary.root() / "history.db";
    writeWeek(week);
    const auto card = reportModel(week);
    failures << renderer.renderScreen(
        reportSection,
        {QStringLiteral("report-card-%1.png").arg(look), reportModule, QStringLiteral("ReportCardScreen"),
         {{"report", object(card.get())}}, QSize(900, 726), {QStringLiteral("highlightApp")},
         [](const QImage& image, QQuickItem* root) {
             QStringList found{expectShown(root, QStringLiteral("topTalker")),
                               expectShown(root, QStringLiteral("topTrackerMagnet")),
                               expectAbsent(root, QStringLiteral("reportEmpty"))};
             // Only the fixed word and its full stop are looked for, so the check does not depend
             // on the figures in the sentence.
             if (!objectText(root, QStringLiteral("reportSentence")).contains(QStringLiteral("connections."))) {
                 found << QStringLiteral("the sentence is not shown");
             }
             found << centreProbe(image, root, QStringLiteral("stat.trackers"), QStringLiteral("panel"));
             return found;
         }});
    // Neither the file nor its parent directory is created here. The card must then show its empty
    // state in place of the report page, the reverse of the probe above.
    const auto missing = reportModel(temporary.root() / "none" / "history.db");
    failures << renderer.render({QStringLiteral("report-card-no-database-%1.png").arg(look), reportModule,
                                 QStringLiteral("ReportCardScreen"),
                                 {{"report", object(missing.get())}}, QSize(900, 726), {},
                                 [](const QImage&, QQuickItem* root) {
                                     return QStringList{expectShown(root, QStringLiteral("reportEmpty")),
                                                        expectAbsent(root, QStringLiteral("reportPage"))};
                                 }});

    // The rules screen on a real store.
    const auto rulesShot = [&](const QString& name, const std::string& document, QSize size, bool confirming,
                               Probes probes) {
        // Each shot gets its own world, so no rules or posture carry over from the one before. The
        // document is written before the store is made, so the store's first read already finds
        // it. World, store and model are destroyed in reverse order after the render, so the model
        // never outlives the store it refers to.
        RulesWorld world;
        world.writeShared(document);
        const auto store = world.makeStore();
        RulesScreenModel model(*store);
        // Asked for before rendering, so the confirmation is already open when the screen is
        // loaded.
        if (confirming) model.requestLockdown();
        const Shot shot{QStringLiteral("rules-%1-%2.png").arg(name, look), rulesModule,
                        QStringLiteral("RulesScreen"), {{"screen", object(&model)}}, size,
                        rulesMayBeCut, std::move(probes)};
        // A screen the window shows as it is: swept at every width.
        const bool whole = size.width() == 900 && !confirming;
        // The shots every-kind, lockdown-on and none are 900 wide with no confirmation, and take
        // renderScreen. The 600 wide shot and the open confirmation take render, at the one size
        // given.
        failures << (whole ? renderer.renderScreen(rulesSection, shot) : renderer.render(shot));
    };
    rulesShot(QStringLiteral("every-kind"), coreExport(everyKind()), QSize(900, 1000), false,
              [](const QImage&, QQuickItem* root) {
                  return QStringList{expectShown(root, QStringLiteral("kindBadge")),
                                     expectShown(root, QStringLiteral("deleteRule")),
                                     expectAbsent(root, QStringLiteral("noRules")),
                                     expectShown(root, QStringLiteral("enableLockdown"))};
              });
    // The same seven rules as above, but at this width the kind badge must be gone, where at 900
    // it must be there.
    rulesShot(QStringLiteral("every-kind-600"), coreExport(everyKind()), QSize(600, 1100), false,
              [](const QImage&, QQuickItem* root) {
                  return QStringList{expectAbsent(root, QStringLiteral("kindBadge"))};
              });
    // Rule 0 allows and rule 2 blocks, so exactly one Allow rule is left to count. That also tests
    // the singular wording in the coverage line.
    rulesShot(QStringLiteral("lockdown-confirmation"), coreExport({everyKind()[0], everyKind()[2]}), QSize(900, 726),
              true, [](const QImage&, QQuickItem* root) {
                  QStringList found{expectShown(root, QStringLiteral("lockdownConfirmation")),
                                    expectShown(root, QStringLiteral("confirmLockdown"))};
                  QQuickItem* open = findNamed(root, QStringLiteral("enableLockdown"));
                  // The button has to stay on the screen but be disabled while the confirmation is
                  // open; a missing button fails as well.
                  if (!open || open->property("enabled").toBool()) {
                      found << QStringLiteral("Enable Lockdown… is not shown disabled");
                  }
                  if (!objectText(root, QStringLiteral("coverage")).contains(QStringLiteral("1 Allow rule."))) {
                      found << QStringLiteral("the coverage line does not count the one Allow rule");
                  }
                  return found;
              });
    // Lockdown comes from the default policy in the document, not from a request to the model, so
    // this shot follows the policy from the rules file through the store to the posture row.
    rulesShot(QStringLiteral("lockdown-on"), coreExport(everyKind(), nerit::DefaultPolicyKind::SilentDeny),
              QSize(900, 726), false, [](const QImage&, QQuickItem* root) {
                  QStringList found{expectShown(root, QStringLiteral("turnOffLockdown"))};
                  if (objectText(root, QStringLiteral("postureTitle")) != QStringLiteral("Apps with no rule are blocked")) {
                      found << QStringLiteral("the posture row does not say Lockdown");
                  }
                  QQuickItem* symbol = findNamed(root, QStringLiteral("postureSymbol"));
                  // An item without a color property yields an invalid QColor, which does not
                  // equal the token, so that case is reported too.
                  if (!symbol || symbol->property("color").value<QColor>() != token(QStringLiteral("coral"))) {
                      found << QStringLiteral("the posture symbol is not coral");
                  }
                  return found;
              });
    rulesShot(QStringLiteral("none"), coreExport({}), QSize(900, 726), false, [](const QImage&, QQuickItem* root) {
        QStringList found{expectShown(root, QStringLiteral("noRules")), expectAbsent(root, QStringLiteral("yourRules")),
                          expectAbsent(root, QStringLiteral("rejectedBanner"))};
        // The words stand in the middle of the screen, under the symbol.
        QQuickItem* words = findNamed(root, QStringLiteral("noRulesWords"));
        if (words) {
            // Maps the middle of the words into the root's coordinates and compares it with the
            // root's middle. In a root 900 wide, words 200 wide that start at 350 have their
            // middle at 450, which gives 0. One unit either way is allowed for rounding.
            const qreal off = words->mapToItem(root, {words->width() / 2, 0}).x() - root->width() / 2;
            if (std::abs(off) > 1) found << QStringLiteral("\"No rules yet\" stands %1 off the middle").arg(off);
        }
        return found;
    });

    // Every notice at once, in their order, over two readable rules.
    auto* list = new RuleListModel(owner);
    list->apply({everyKind()[0], everyKind()[1]});
    FixtureRulesScreen banners;
    banners.rules = list;
    // Set by hand, so it must be kept equal to the number of rules applied to the list.
    banners.ruleCount = 2;
    banners.extensionSynced = false;
    // The text is built from the default shared directory and group, not from a temporary path, so
    // it reads the same on every run.
    banners.notEnforcedDetail = QString::fromStdString(notEnforcedExplanation(
        RulesWriteObstacle::notInGroup,
        {.directory = std::string(platform::paths::SharedLocation::defaultDirectory),
         .groupName = std::string(platform::paths::SharedLocation::defaultGroup)}));
    banners.rulesFileRejected = true;
    banners.rejectedBody = QString::fromStdString(rules_screen::rejectedBannerBody(std::nullopt));
    banners.lossless = false;
    banners.droppedRules = 2;
    // The count in the title must agree with droppedRules above, as nothing ties the two together.
    banners.droppedTitle = QString::fromStdString(rules_screen::droppedRulesTitle(2));
    banners.editable = false;
    // The posture matches lockdown, which is left at false. Using the screen's own text functions
    // keeps the words in step with what the real model's texts say.
    const auto posture = rules_screen::postureLook(nerit::DefaultPolicyKind::SilentAllow);
    banners.postureTitle = QString::fromStdString(posture.title);
    banners.postureDescription = QString::fromStdString(posture.description);
    banners.postureSymbol = QString::fromStdString(posture.symbol);
    banners.postureTint = QString::fromStdString(posture.tint);
    failures << renderer.render(
        {QStringLiteral("rules-all-banners-%1.png").arg(look), rulesModule, QStringLiteral("RulesScreen"),
         {{"screen", object(&banners)}}, QSize(900, 1100), rulesMayBeCut,
         [](const QImage&, QQuickItem* root) -> QStringList {
             const QStringList order{QStringLiteral("rejectedBanner"), QStringLiteral("notEnforcedBanner"),
                                     QStringLiteral("readOnlyBanner"), QStringLiteral("droppedBanner")};
             // With editable set to false, the page must offer neither deletion nor Lockdown.
             QStringList found{expectAbsent(root, QStringLiteral("deleteRule")),
                               expectAbsent(root, QStringLiteral("enableLockdown"))};
             // Starts below zero so that a first banner at the very top, y 0, still passes.
             qreal previous = -1;
             for (const QString& name : order) {
                 QQuickItem* banner = findNamed(root, name);
                 if (!banner) {
                     found << name + QStringLiteral(": not shown");
                     continue;
                 }
                 // Scene coordinates let banners be compared even if they have different parents.
                 // Each must lie strictly below the last one found: 80 after 40 passes, while 80
                 // after 80 is out of order. A missing banner leaves the previous position as it
                 // was, so the next is still checked against the last one present.
                 const qreal y = banner->mapToScene({0, 0}).y();
                 if (y <= previous) found << name + QStringLiteral(" out of order");
                 previous = y;
             }
             return found;
         }});
    return failures;
}

}  // namespace brackenfold::app::screens

#include "records_shots.moc"
