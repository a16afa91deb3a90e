// The diagnostics pane from fixture logs at the fixed time of the harness:
// loading, with rows (wide and compact), filtered, past the 2000-row cap
// scrolled to its closing note, empty; and the block statistics card on a
// seeded history, its rows and its narrow header.

#include <QCursor>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "app/services/diagnostics/log_capture.hpp"
#include "app/services/review/fake_feed.hpp"
#include "app/services/usage/usage_test_support.hpp"
#include "app/settings/diagnostics/diagnostics_test_support.hpp"
#include "app/settings/diagnostics/diagnostics_view_model.hpp"
#include "app/shell/screens/screen_checks.hpp"
#include "app/shell/screens/shot_areas.hpp"
#include "platform/defaults/memory_defaults.hpp"
#include "platform/dispatch/manual_dispatcher.hpp"
#include "platform/paths/temporary_location.hpp"

// Draws the diagnostics pane and its block card over made-up logs and history, and returns what
// the checks had to say. A Stage holds a temporary folder, a manual clock and a manual dispatcher;
// a shot writes the log text and history rows it needs, then asks for a model, whose reading is
// either run to its end or left waiting. The counts expected on screen follow from the lines and
// rows seeded here, so the two have to be changed together. Shots are taken one after another
// while the mouse pointer is parked away from the window, and it is put back at the end.
Q_IMPORT_QML_PLUGIN(Brackenfold_DiagnosticsPlugin)

namespace brackenfold::app::screens {

namespace {

using shared::DiagnosticEvent;
using shared::DiagnosticLevel;
using shared::DiagnosticSubsystem;

const QString diagnosticsModule = QStringLiteral("Brackenfold.Diagnostics");

// One line `secondsAgo` before the harness's fixed now.
std::string line(int secondsAgo, DiagnosticLevel level, DiagnosticSubsystem role, DiagnosticEvent event,
                 std::string_view message) {
    // The long long factor makes the product 64 bits wide before it is subtracted from the fixed
    // time. A value of 3600 gives a stamp 3,600,000 ms, one hour, earlier.
    const shared::DiagnosticDate date{std::chrono::milliseconds(fixedNowMs - secondsAgo * 1000LL)};
    return shared::DiagnosticLog::format(date, level, role, event, message) + "\n";
}

// A day of an ordinary machine: starts, blocks, a rule change, a slow disk,
// a failed write, debug chatter and one line that is not the log's own.
std::string dayOfLog() {
    const auto app = DiagnosticSubsystem::app;
    const auto ext = DiagnosticSubsystem::extensionFilter;
    // Ten lines, oldest first, and the checks count on them: "10 entries" includes the debug line
    // and the foreign one at the end. The word "history" occurs in just two, the warning at 1800
    // seconds and the error at 1200, which gives the "2 entries" of the filtered shot. A new line
    // changes the first number, and the second if it is a warning or worse and mentions history.
    return line(3600, DiagnosticLevel::info, app, DiagnosticEvent::launch, "app launched version=1.0 (1)") +
           line(3590, DiagnosticLevel::info, ext, DiagnosticEvent::extStart, "filter started mode=ask") +
           line(3000, DiagnosticLevel::info, ext, DiagnosticEvent::block,
                "blocked app=firefox host=tracker.example.net port=443") +
           line(2400, DiagnosticLevel::info, app, DiagnosticEvent::rule,
                "rule added app=org.gnome.Weather action=deny host=ads.example.com") +
           line(1800, DiagnosticLevel::warn, ext, DiagnosticEvent::degraded,
                "history write slow ms=1840 path=/var/lib/brackenfold/history/history.db") +
           line(1200, DiagnosticLevel::error, app, DiagnosticEvent::history,
                "could not open history reason=\"database is locked\" attempts=3 — the next summary retries, and "
                "the filter keeps recording to its own queue meanwhile so nothing is lost") +
           line(600, DiagnosticLevel::debug, ext, DiagnosticEvent::filter, "verdict cache pruned entries=212") +
           line(300, DiagnosticLevel::info, ext, DiagnosticEvent::block, "blocked app=curl host=192.0.2.44 port=8443") +
           line(60, DiagnosticLevel::info, app, DiagnosticEvent::stats,
                "usage interval connections_ended=412 dropped=7 apps=9") +
           "<b>not</b> a line of this log\n";
}

// Everything one rendering of the pane needs, kept until the harness ends.
class Stage : public QObject {
public:
    // Makes the log folder but only a path for the history. The database comes into being in
    // seedHistory, so a stage that skips that call shows a machine without any history.
    explicit Stage(QObject* owner) : QObject(owner) {
        std::filesystem::create_directories(temporary_.location().directory);
        history_ = temporary_.root() / "history.db";
    }

    // Has to be called before a model that is to show the text is loaded, since nothing here asks
    // a model to read again afterwards.
    void writeLog(app::testing::LogFile file, const std::string& text) {
        shared::testing::writeFile(app::testing::logPath(temporary_.location(), file), text);
    }

    // Seven programs blocked in the last day, so the card shows six and a line.
    void seedHistory() {
        // Seeds 28 denied and 40 closed connections, 68 in all, which the card must show as "28 of
        // 68 connections". Call it before model(), whose roll-up reads this database.
        std::vector<nerit::FlowSnapshot> rows;
        const char* programs[] = {"firefox", "curl", "gnome-weather", "spotify", "update-notifier", "thunderbird", "wget"};
        std::uint64_t id = 1;
        for (int program = 0; program < 7; ++program) {
            // Program 0 gets seven drops, program 1 six, and so on down to one for the last:
            // 7+6+5+4+3+2+1 = 28. No two programs tie, so their ranking is settled, and wget with
            // its single drop is the one left for the "1 more application" line.
            for (int drop = 0; drop < 7 - program; ++drop) {
                // The id also spaces the rows in time: id 1 lies 61 seconds before the fixed time
                // and id 28 lies 88 seconds before it, well within a day. The remainder by three
                // spreads a program's drops over at most three hosts, so hosts repeat within the
                // busier programs.
                rows.push_back(app::testing::historyRow(
                    id, fixedNowMs - 60'000 - static_cast<std::int64_t>(id) * 1000, nerit::FlowStateKind::Denied,
                    programs[program], std::nullopt, "host" + std::to_string(drop % 3) + ".example.net", "192.0.2.7",
                    443));
                ++id;
            }
        }
        // Allowed connections, which raise the total but not the blocked count. The ids go on from
        // 29 to 68, so none is used twice, and the times run from 90 to 129 seconds back, behind
        // all the denied rows. They belong to firefox, so that program has both kinds.
        for (int closed = 0; closed < 40; ++closed) {
            rows.push_back(app::testing::historyRow(id++, fixedNowMs - 90'000 - closed * 1000,
                                                    nerit::FlowStateKind::Closed, "firefox", std::nullopt,
                                                    "example.org", "192.0.2.8", 443));
        }
        // The writer is a local, so the store is closed when this function returns, before a
        // roll-up opens the same file.
        nerit::HistoryStore writer(history_.string(), nerit::HistoryOpenMode::ReadWrite,
                                   nerit::history::OpenOptions{.clock = clock_});
        writer.record(rows);
    }

    // Reads the log and rolls up once, as a pane open for a while has.
    DiagnosticsViewModel* model(bool load, bool rollUp) {
        // Each call replaces the roll-up of the call before, which the earlier model was given a
        // plain pointer to. Take all shots of one model before asking the same stage for the next;
        // the blocks below keep to this order.
        usage_ = std::make_unique<UsageStats>(UsageStats::Services{.dispatcher = dispatcher_,
                                                                   .clock = clock_,
                                                                   .historyPath = history_,
                                                                   .log = &capture_.log(),
                                                                   .subscribeToFeed = feed_.subscription()});
        // The model is a child of the stage and is not to be deleted by the caller. Its purge does
        // nothing but report success, so no shot depends on a real deletion.
        auto* model = new DiagnosticsViewModel(
            {.location = temporary_.location(),
             .dispatcher = dispatcher_,
             .clock = clock_,
             .log = &capture_.log(),
             .defaults = &defaults_,
             .usage = usage_.get(),
             .desktop = std::make_shared<app::testing::FakeDesktop>(),
             .purge = [] { return true; }},
            this);
        if (load) model->reload();
        if (rollUp) usage_->refresh();
        // Reading and counting wait on the manual dispatcher until this line runs them to the end,
        // on this thread. With both flags false neither has been asked for, so the model stays in
        // its loading state.
        dispatcher_->runUntilIdle();
        // Read a little while ago.
        clock_->advance(std::chrono::seconds(12));
        // Advancing after the work is done puts twelve seconds between the reading and the
        // picture, which the wide shot expects as "Updated 12 sec. ago". The clock belongs to the
        // stage, so a second model is read at 12 seconds past the fixed time and shown at 24, and
        // the distance remains twelve.
        return model;
    }

    // The roll-up of the last model made.
    UsageStats& usage() { return *usage_; }

private:
    platform::paths::TemporaryLocation temporary_;
    std::filesystem::path history_;
    // Declared before the dispatcher, whose initialiser takes it: members are built in the order
    // of declaration, and with the two swapped the dispatcher would get a clock that does not
    // exist yet.
    std::shared_ptr<nerit::flow::ManualClock> clock_ =
        std::make_shared<nerit::flow::ManualClock>(nerit::flow::from_unix_ms(fixedNowMs));
    std::shared_ptr<platform::dispatch::ManualDispatcher> dispatcher_ =
        std::make_shared<platform::dispatch::ManualDispatcher>(clock_);
    app::testing::LogCapture capture_;
    app::testing::FakeFeed feed_;
    platform::defaults::MemoryDefaults defaults_;
    // Declared last and so destroyed first of the members, while the clock, the dispatcher, the
    // log and the feed it was given still exist.
    std::unique_ptr<UsageStats> usage_;
};

// An absent item and a blank text both come back as an empty string, so expectText reports a
// missing item as one that reads "". Use expectShown where that difference matters.
QString textOf(QQuickItem* root, const QString& name) {
    QQuickItem* item = findNamed(root, name);
    return item ? item->property("text").toString() : QString();
}

QString expectText(QQuickItem* root, const QString& name, const QString& expected) {
    const QString found = textOf(root, name);
    if (found == expected) return {};
    // The three values are filled in by one call, so a percent sign followed by a digit in the
    // text found on screen is not mistaken for a place to fill.
    return QStringLiteral("%1 reads \"%2\", not \"%3\"").arg(name, found, expected);
}

QString expectShown(QQuickItem* root, const QString& name) {
    return findNamed(root, name) ? QString() : name + QStringLiteral(": not shown");
}

// Passes when the lookup finds nothing, so a misspelt name would pass as well. The names used with
// it should also occur in a check that expects the item to be there.
QString expectHidden(QQuickItem* root, const QString& name) {
    return findNamed(root, name) ? name + QStringLiteral(" shown where it must not be") : QString();
}

// The chosen segment's fill, just inside its leading end, clear of the label.
QString segmentFill(const QImage& image, QQuickItem* root, const QString& name) {
    QQuickItem* item = findNamed(root, name);
    if (!item) return name + QStringLiteral(": not shown");
    return probe(image, item, {4, item->height() / 2}, token(QStringLiteral("panel2")), name + QStringLiteral(" fill"));
}

// A compact row's second line: the event's 80-wide cell, then 12, then the message.
QString eventToMessage(QQuickItem* root) {
    QQuickItem* event = findNamed(root, QStringLiteral("event"));
    QQuickItem* message = findNamed(root, QStringLiteral("message"));
    if (!event || !message) return QStringLiteral("no event or message in a compact row");
    // Both edges are mapped to the scene, as the two items need not share a parent. An event cell
    // ending at 100 with a message starting at 112 gives 12; a start at 112.6 is more than half a
    // unit off and is reported.
    const qreal gap = message->mapToScene({0, 0}).x() - event->mapToScene({event->width(), 0}).x();
    if (std::abs(gap - 12) > 0.5) return QStringLiteral("the message stands %1 after the event, not 12").arg(gap);
    return {};
}

// Taking the argument as a QObject pointer makes the variant hold that type for view models and
// block models alike.
QVariant object(QObject* value) { return QVariant::fromValue(value); }

// Texts that may end in an ellipsis: one-line cells of the rows and the footer's outcome.
const QSet<QString> cellsMayBeCut = {QStringLiteral("time"), QStringLiteral("event"), QStringLiteral("process"),
                                     QStringLiteral("actionMessage"), QStringLiteral("updatedLabel")};

}  // namespace

QStringList renderDiagnosticsShots(Renderer& renderer, const QString& look, QObject* owner) {
    // The rows tint under the pointer; the shots show them at rest.
    const QPoint pointer = QCursor::pos();
    // Has to come before the first shot, since a row that is already tinted would be drawn that
    // way.
    QCursor::setPos(-1000, -1000);
    QStringList failures;
    // Only describes a shot and draws nothing, so that the wide rows can be passed to a different
    // call of the renderer than the rest.
    const auto shot = [&](const QString& name, DiagnosticsViewModel* model, QSize size, Probes probes,
                          std::function<void(QQuickItem*)> prepare) {
        return Shot{QStringLiteral("diagnostics-%1-%2.png").arg(name, look), diagnosticsModule,
                    QStringLiteral("DiagnosticsPane"), {{"model", object(model)}}, size,
                    cellsMayBeCut, std::move(probes), std::move(prepare)};
    };
    // Draws at once, before the next statement runs. That matters where a block goes on to make a
    // second model from the same stage.
    const auto shoot = [&](const QString& name, DiagnosticsViewModel* model, QSize size, Probes probes,
                           std::function<void(QQuickItem*)> prepare = {}) {
        failures << renderer.render(shot(name, model, size, std::move(probes), std::move(prepare)));
    };

    // First showing, the log still being read, no roll-up yet.
    {
        // The log is written but never read: with load false the model has no entries and no time
        // of reading, so the updated label must be absent while the indicator shows.
        auto* stage = new Stage(owner);
        stage->writeLog(app::testing::LogFile::appCurrent, dayOfLog());
        shoot(QStringLiteral("loading"), stage->model(false, false), {1000, 720}, [](const QImage&, QQuickItem* root) {
            return QStringList{expectShown(root, QStringLiteral("loadingIndicator")),
                               expectHidden(root, QStringLiteral("updatedLabel")),
                               expectText(root, QStringLiteral("blockStatus"), QStringLiteral("Counting…"))};
        });
    }

    // A day of log lines and a roll-up, wide and compact.
    for (const auto& [name, width] : {std::pair{"rows-wide", 1000}, std::pair{"rows-compact", 580}}) {
        auto* stage = new Stage(owner);
        stage->writeLog(app::testing::LogFile::appCurrent, dayOfLog());
        stage->seedHistory();
        // Picks the set of checks for the two widths, 1000 and 580. The lambda below copies it,
        // because the checks run later, when the renderer calls them.
        const bool wide = width >= 900;
        const Shot rows = shot(
            QString::fromLatin1(name), stage->model(true, true), {width, 860},
              [wide](const QImage&, QQuickItem* root) {
                  // Holds in both widths: seven programs are blocked and the card lists six, which
                  // leaves one for this line.
                  QStringList found{
                                    expectText(root, QStringLiteral("blockMore"),
                                               QStringLiteral("1 more application was blocked in this window."))};
                  if (wide) {
                      found << expectText(root, QStringLiteral("entryCount"), QStringLiteral("10 entries"))
                            << expectShown(root, QStringLiteral("process"))
                            << expectText(root, QStringLiteral("updatedLabel"), QStringLiteral("Updated 12 sec. ago"));
                  } else {
                      // The narrow row has no place for the process column, so its absence is
                      // checked together with the gap in the second line, the entry count and the
                      // card's destinations.
                      found << eventToMessage(root)
                            << expectHidden(root, QStringLiteral("process"))
                            << expectHidden(root, QStringLiteral("entryCount"))
                            << expectHidden(root, QStringLiteral("destinations"));
                  }
                  return found;
              },
            {});
        // The pane fills the settings section below its header; the sweep shows it there.
        failures << (wide ? renderer.renderScreen(6, rows) : renderer.render(rows));
    }

    // Warnings and worse that mention the history.
    {
        auto* stage = new Stage(owner);
        stage->writeLog(app::testing::LogFile::appCurrent, dayOfLog());
        stage->seedHistory();
        auto* model = stage->model(true, true);
        // Set after the log has been read. The dispatcher is not run again after these two calls,
        // so the shot also expects the filters to take effect without queued work.
        model->setViewLevel(1);
        model->setSearchText(QStringLiteral("history"));
        shoot(QStringLiteral("filtered"), model, {1000, 720}, [](const QImage&, QQuickItem* root) {
            return QStringList{expectText(root, QStringLiteral("entryCount"), QStringLiteral("2 entries")),
                               expectText(root, QStringLiteral("searchField"), QStringLiteral("history")),
                               expectShown(root, QStringLiteral("clearSearch"))};
        });
        // Nothing left: the amber "No entries match".
        auto* empty = stage->model(true, true);
        // These words occur in no line of the log, so entries were read but none is left to show.
        // The filtered shot is finished by now, which is what allows the second model.
        empty->setSearchText(QStringLiteral("no such words"));
        shoot(QStringLiteral("no-match"), empty, {1000, 720}, [](const QImage&, QQuickItem* root) {
            QQuickItem* state = findNamed(root, QStringLiteral("emptyState"));
            if (!state) return QStringList{QStringLiteral("emptyState: not shown")};
            // The title is compared and not just the item's presence, because the same empty state
            // also appears when there is no log at all.
            return QStringList{state->property("title").toString() == QStringLiteral("No entries match")
                                   ? QString()
                                   : QStringLiteral("the empty state does not say that nothing matches")};
        });
    }

    // 2001 lines: 2000 rows, and the note at the end of the list.
    {
        auto* stage = new Stage(owner);
        std::string text;
        // Counts down so that the file runs from the oldest line, 2001 seconds back, to the
        // newest, one second back, like a log that was appended to. One line more than the cap is
        // the smallest log that brings up the note; the entry beyond it is the oldest, host2001.
        for (int i = 2001; i >= 1; --i) {
            text += line(i, DiagnosticLevel::info, DiagnosticSubsystem::extensionFilter, DiagnosticEvent::block,
                         "blocked app=curl host=host" + std::to_string(i) + ".example.net port=443");
        }
        stage->writeLog(app::testing::LogFile::extensionCurrent, text);
        stage->seedHistory();
        shoot(
            QStringLiteral("closing-note"), stage->model(true, true), {1000, 720},
            [](const QImage&, QQuickItem* root) {
                return QStringList{expectText(
                    root, QStringLiteral("closingNote"),
                    QStringLiteral("Showing the 2000 most recent of 2001 matching entries. Export the log to read all of it."))};
            },
            [](QQuickItem* root) {
                // Runs before the checks and moves the list to its end, where the note stands. If
                // the list is not found nothing moves, and a missing note is then reported by the
                // text check.
                if (QQuickItem* list = findNamed(root, QStringLiteral("entryList"))) {
                    QMetaObject::invokeMethod(list, "positionViewAtEnd");
                }
            });
    }

    // Deleting the log asks first, in the app's own confirmation: its panel
    // surface, Cancel first, the destructive action last and marked.
    {
        auto* stage = new Stage(owner);
        stage->writeLog(app::testing::LogFile::appCurrent, dayOfLog());
        shoot(
            QStringLiteral("confirm-delete"), stage->model(true, true), {1000, 720},
            [](const QImage& image, QQuickItem* root) {
                // Looked up from the window's content item, because what the confirmation opens
                // need not lie among the pane's own items.
                QQuickItem* top = root->window()->contentItem();
                QQuickItem* cancel = findNamed(top, QStringLiteral("confirmationCancel"));
                QQuickItem* action = findNamed(top, QStringLiteral("confirmationAction"));
                if (!cancel || !action) return QStringList{QStringLiteral("the delete confirmation is not the app's own")};
                // Compared in scene coordinates, so the order is the one seen on screen, whatever
                // rows or wrappers the two buttons sit in.
                const qreal cancelX = cancel->mapToScene({0, 0}).x();
                const qreal actionX = action->mapToScene({0, 0}).x();
                // The colour sample is taken 12 to the left of Cancel at half its height, where
                // the panel shows beside the button. It therefore needs that much free panel
                // before the first button.
                return QStringList{
                    cancelX < actionX ? QString() : QStringLiteral("Delete comes before Cancel"),
                    expectText(top, QStringLiteral("confirmationAction"), QStringLiteral("Delete")),
                    action->property("labelColor").value<QColor>() == token(QStringLiteral("coral"))
                        ? QString()
                        : QStringLiteral("Delete is not marked as destructive"),
                    probe(image, cancel, {-12, cancel->height() / 2}, token(QStringLiteral("panel")),
                          QStringLiteral("the confirmation's surface"))};
            },
            [](QQuickItem* root) {
                // Searched as a plain QObject and opened by method name, so it does not have to be
                // a visual item. If it is missing nothing opens, and the checks report that the
                // confirmation is not the app's own.
                if (QObject* confirm = root->findChild<QObject*>(QStringLiteral("confirmDelete"))) {
                    QMetaObject::invokeMethod(confirm, "open");
                }
            });
    }

    // No log files at all, and no history.
    {
        // Neither a log nor a history is written, yet the model is loaded and rolled up, so the
        // pane has finished looking and shows its empty state, not its loading one. The folder in
        // the expected sentence comes from the model, since the temporary path can differ between
        // runs.
        auto* stage = new Stage(owner);
        shoot(QStringLiteral("empty"), stage->model(true, true), {1000, 720}, [](const QImage&, QQuickItem* root) {
            return QStringList{
                expectShown(root, QStringLiteral("emptyState")),
                expectText(root, QStringLiteral("sizeSentence"),
                           QStringLiteral("0 bytes on disk in ") + root->property("model").value<DiagnosticsViewModel*>()->sharedFolder() + QLatin1Char('.')),
                expectText(root, QStringLiteral("blockCoverage"),
                           QStringLiteral("No connection history yet. The filter records connections once it has been running."))};
        });
    }

    // The card alone: counting before any roll-up, six rows and a line, and
    // the header on two lines below 620.
    const auto card = [&](const QString& name, DiagnosticsViewModel* model, QSize size, int paneSize, Probes probes) {
        // The pane size is passed by the caller and not worked out from the width, so the two have
        // to be chosen to fit: the 900-wide shots use 1 and the 560-wide one uses 0. The empty set
        // excuses no text of the card for being cut.
        failures << renderer.render({QStringLiteral("diagnostics-card-%1-%2.png").arg(name, look), diagnosticsModule,
                                     QStringLiteral("BlockSummaryCard"),
                                     {{"blocks", object(model->blocks())}, {"paneSize", paneSize}}, size, {},
                                     std::move(probes)});
    };
    {
        auto* stage = new Stage(owner);
        stage->seedHistory();
        auto* counting = stage->model(false, false);
        // Asks for the roll-up without running the dispatcher afterwards, so the count is still
        // pending when the picture is taken. This is the difference from the loading shot, where
        // no roll-up was asked for at all.
        stage->usage().refresh();
        card(QStringLiteral("counting"), counting, {900, 110}, 1, [](const QImage&, QQuickItem* root) {
            return QStringList{expectText(root, QStringLiteral("blockStatus"), QStringLiteral("Counting…")),
                               expectHidden(root, QStringLiteral("blockCounts"))};
        });
        // Replaces the pending roll-up with one that is run to its end. The log stays unread, as
        // the card takes only the blocks.
        auto* rolled = stage->model(false, true);
        card(QStringLiteral("rollup"), rolled, {900, 330}, 1, [](const QImage& image, QQuickItem* root) {
            // Row names count from zero, so blockedApp.5 is the sixth and last row, and a
            // blockedApp.6 would mean that the seventh program had been given a row of its own.
            return QStringList{expectText(root, QStringLiteral("blockCounts"), QStringLiteral("28 of 68 connections")),
                               expectShown(root, QStringLiteral("blockedApp.5")),
                               expectHidden(root, QStringLiteral("blockedApp.6")),
                               segmentFill(image, root, QStringLiteral("segment.Last 24 hours"))};
        });
        // The same model again, now narrow: only the layout changes, and the destinations have to
        // give way.
        card(QStringLiteral("compact"), rolled, {560, 360}, 0, [](const QImage&, QQuickItem* root) {
            return QStringList{expectHidden(root, QStringLiteral("destinations"))};
        });
    }

    // Placed after the last shot, since a pointer put back sooner could tint a row in a later one.
    QCursor::setPos(pointer);
    return failures;
}

}  // namespace brackenfold::app::screens
