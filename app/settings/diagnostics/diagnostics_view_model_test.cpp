/*
 * Checks the diagnostics model from log files on disk to the rows and sentences the pane shows,
 * then the desktop calls it relies on. The fixture writes real files into a temporary directory
 * and gives the model a manual clock and dispatcher, in-memory preferences, a captured log and a
 * fake desktop. Filters, detail changes and delete messages take effect within the call, while
 * reads and exports finish when the test runs the dispatcher, so a test can also look at the state
 * in between. Two tests do without the fixture: one answers the desktop's requests through
 * callbacks, the other runs small scripts as the opener and turns the Qt event loop until they
 * end.
 */
#include "app/settings/diagnostics/diagnostics_view_model.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QUrl>

#include <fstream>

#include "app/services/diagnostics/log_capture.hpp"
#include "app/settings/diagnostics/diagnostics_test_support.hpp"
#include "platform/defaults/memory_defaults.hpp"
#include "platform/dispatch/manual_dispatcher.hpp"
#include "platform/paths/temporary_location.hpp"

namespace brackenfold::app {
namespace {

using namespace testing;
using shared::DiagnosticLevel;
using shared::DiagnosticSubsystem;
namespace fs = std::filesystem;

// Holds everything the model borrows, so that a test can prepare files, preferences and desktop
// answers before the first call to model() builds it. The model gets plain pointers to the log and
// the preferences, which therefore have to outlive it.
class DiagnosticsViewModelTest : public ::testing::Test {
protected:
    // The tests put log files straight into this directory, and the reveal test expects the folder
    // itself to be opened while it is still empty.
    DiagnosticsViewModelTest() { fs::create_directories(location().directory); }

    const platform::paths::SharedLocation& location() const { return temporary_.location(); }

    // Each call builds a separate model on the same services, so several models in one test share
    // the stored preferences, the log level and the desktop's records.
    std::unique_ptr<DiagnosticsViewModel> makeModel() {
        return std::make_unique<DiagnosticsViewModel>(DiagnosticsViewModel::Services{
            .location = location(),
            .dispatcher = dispatcher_,
            .clock = clock_,
            .log = &capture_.log(),
            .defaults = &defaults_,
            .usage = nullptr,
            .desktop = desktop_,
            .purge = [this] {
                // Deletes nothing: it counts the call and gives the answer the test has chosen. A
                // test that wants the files gone removes them itself.
                ++purges_;
                return purgeLeavesNothing_;
            }});
    }

    // Built on first use. A test that resets model_ gets a new model, without the old one's rows
    // and filters, at the next call.
    DiagnosticsViewModel& model() {
        if (!model_) model_ = makeModel();
        return *model_;
    }

    void write(LogFile file, const std::string& text) { shared::testing::writeFile(logPath(location(), file), text); }
    // Writes the old text back with the new text behind it, because write() replaces the whole
    // content.
    void append(LogFile file, const std::string& text) {
        write(file, shared::testing::contentOf(logPath(location(), file)) + text);
    }

    // A complete read: reload() only starts it, and running the dispatcher until idle does the
    // background part and the hand-over to the main queue.
    void load() {
        model().reload();
        dispatcher_->runUntilIdle();
    }

    // Takes the messages in row order, so comparing the result checks sorting and filtering
    // together.
    std::vector<std::string> visibleMessages() {
        std::vector<std::string> messages;
        for (const auto& entry : model().rows()->rows()) messages.push_back(entry.message);
        return messages;
    }

    // Matches by the start of the line, so a test can look for an event whatever fields follow,
    // and an empty result means no such line was recorded at all.
    std::vector<std::string> loggedMessages(const std::string& message) {
        std::vector<std::string> found;
        for (const auto& entry : capture_.entries()) {
            if (entry.message.starts_with(message)) found.push_back(entry.message);
        }
        return found;
    }

    platform::paths::TemporaryLocation temporary_;
    // The export test formats this same number for the file name it expects, so the two have to
    // change together. The clock is declared before the dispatcher, which is constructed from it.
    std::shared_ptr<nerit::flow::ManualClock> clock_ =
        std::make_shared<nerit::flow::ManualClock>(nerit::flow::from_unix_ms(1'741'940'813'000));
    std::shared_ptr<platform::dispatch::ManualDispatcher> dispatcher_ =
        std::make_shared<platform::dispatch::ManualDispatcher>(clock_);
    LogCapture capture_;
    platform::defaults::MemoryDefaults defaults_;
    std::shared_ptr<FakeDesktop> desktop_ = std::make_shared<FakeDesktop>();
    int purges_ = 0;
    // What the purge reports: true stands for no log file left, false for at least one still
    // present.
    bool purgeLeavesNothing_ = true;
    // Declared last so that it is destroyed first, while the log, the preferences and the counter
    // its services point to still exist.
    std::unique_ptr<DiagnosticsViewModel> model_;
};

// The view level is a threshold: error is 0, warn 1, info 2 and debug 3, and an entry stays when
// its value is not above the chosen one. At warn, "slow write" (1) and "disk full" (0) remain, and
// "Café opened" (2) goes.
TEST_F(DiagnosticsViewModelTest, FiltersByLevelAndSearchOverTheWholeLine) {
    write(LogFile::appCurrent, logLine(1, DiagnosticLevel::error, DiagnosticSubsystem::app, "disk full") +
                                   logLine(2, DiagnosticLevel::warn, DiagnosticSubsystem::app, "slow write") +
                                   logLine(3, DiagnosticLevel::info, DiagnosticSubsystem::app, "Café opened") +
                                   logLine(4, DiagnosticLevel::debug, DiagnosticSubsystem::app, "tick") +
                                   "not a log line\n");
    // The daemon's file is merged with the app's by time: "started", at 5, comes before "tick", at
    // 4, though it lies in another file.
    write(LogFile::extensionCurrent, logLine(5, DiagnosticLevel::info, DiagnosticSubsystem::extensionFilter, "started"));
    load();

    const struct {
        DiagnosticLevel level;
        const char* search;
        std::vector<std::string> messages;  // newest first
        bool filtering;
    } cases[] = {
        // Unparsable lines are info and sort last (distant past).
        {DiagnosticLevel::debug, "", {"started", "tick", "Café opened", "slow write", "disk full", "not a log line"}, false},
        {DiagnosticLevel::info, "", {"started", "Café opened", "slow write", "disk full", "not a log line"}, true},
        {DiagnosticLevel::warn, "", {"slow write", "disk full"}, true},
        {DiagnosticLevel::error, "", {"disk full"}, true},
        // Spaces and tabs alone filter nothing, and do not count as filtering.
        {DiagnosticLevel::debug, " \t ", {"started", "tick", "Café opened", "slow write", "disk full", "not a log line"}, false},
        // The level label is part of the line, in any case.
        {DiagnosticLevel::debug, "  Error ", {"disk full"}, true},
        // The role column names the extension on each of its lines.
        {DiagnosticLevel::debug, "EXTENSION", {"started"}, true},
        // Case folds, accents count.
        {DiagnosticLevel::debug, "CAFÉ", {"Café opened"}, true},
        {DiagnosticLevel::debug, "cafe", {}, true},
    };
    // All cases run on one loaded snapshot. Each sets both filters, so nothing is left over from
    // the case before, and no dispatcher run is needed because a filter change recomputes the rows
    // at once.
    for (const auto& c : cases) {
        model().setViewLevel(shared::levelValue(c.level));
        model().setSearchText(QString::fromUtf8(c.search));
        EXPECT_EQ(visibleMessages(), c.messages) << "level " << shared::levelValue(c.level) << " search '" << c.search << "'";
        EXPECT_EQ(model().matchCount(), static_cast<int>(c.messages.size())) << c.search;
        EXPECT_EQ(model().isFiltering(), c.filtering) << c.search;
    }
}

TEST_F(DiagnosticsViewModelTest, RendersAtMost2000RowsAndSaysSoPastThem) {
    const struct {
        int lines;
        int rows;
        const char* note;
    } cases[] = {
        {2000, 2000, ""},
        {2001, 2000, "Showing the 2000 most recent of 2001 matching entries. Export the log to read all of it."},
        {2500, 2000, "Showing the 2000 most recent of 2500 matching entries. Export the log to read all of it."},
    };
    for (const auto& c : cases) {
        std::string text;
        // The index is both the time and the message. With 2001 lines the first row has to read
        // "2000", and the entry beyond the cap is the oldest, "0".
        for (int i = 0; i < c.lines; ++i) text += logLine(i, DiagnosticLevel::info, DiagnosticSubsystem::app, std::to_string(i));
        write(LogFile::appCurrent, text);
        // Drops the model of the previous case, so that load() builds a new one that reads just
        // the file written above.
        model_.reset();
        load();
        EXPECT_EQ(model().rows()->rowCount(), c.rows) << c.lines;
        // The count is taken before the cap: 2001 lines give 2001 matches but 2000 rows, and the
        // note is built from both numbers.
        EXPECT_EQ(model().matchCount(), c.lines);
        EXPECT_EQ(model().closingNote().toStdString(), c.note);
        // The newest first.
        EXPECT_EQ(visibleMessages().front(), std::to_string(c.lines - 1));
    }
}

TEST_F(DiagnosticsViewModelTest, PollReadsAgainOnlyWhenTheFilesChanged) {
    write(LogFile::appCurrent, logLine(1, DiagnosticLevel::info, DiagnosticSubsystem::app, "one"));
    // The loading flag is set before poll() returns, which is what lets the checks below tell a
    // started read from a skipped one without running the dispatcher.
    model().poll();  // never loaded: loads
    EXPECT_TRUE(model().loading());
    model().poll();  // a tick during a load changes nothing
    dispatcher_->runUntilIdle();
    EXPECT_EQ(visibleMessages(), std::vector<std::string>{"one"});

    model().poll();
    EXPECT_FALSE(model().loading()) << "nothing changed on disk";

    // The file grows by one line, so its fingerprint no longer equals the one kept from the last
    // read and the next tick loads again.
    append(LogFile::appCurrent, logLine(2, DiagnosticLevel::info, DiagnosticSubsystem::app, "two"));
    model().poll();
    EXPECT_TRUE(model().loading());
    dispatcher_->runUntilIdle();
    EXPECT_EQ(visibleMessages(), (std::vector<std::string>{"two", "one"}));
}

// A read that finds nothing still counts as a load: the pane can then tell an empty log from one
// not read yet, and the size and update sentences have values to show.
TEST_F(DiagnosticsViewModelTest, NoLogFilesLoadNothing) {
    EXPECT_EQ(logFingerprint(location()), (LogFingerprint{0, 0.0}));
    EXPECT_FALSE(model().hasLoadedOnce());
    load();
    EXPECT_TRUE(model().hasLoadedOnce());
    EXPECT_FALSE(model().hasEntries());
    EXPECT_EQ(model().bytesOnDisk(), 0);
    EXPECT_EQ(model().sizeSentence().toStdString(), "0 bytes on disk in " + location().directory.string() + ".");
    // The age is measured on the manual clock, which this test never moves, hence exactly 0.
    EXPECT_EQ(model().updatedText().toStdString(), "Updated 0 sec. ago");
}

TEST_F(DiagnosticsViewModelTest, ShowingThePaneReadsAgainUnderTheSameFilters) {
    write(LogFile::appCurrent, logLine(1, DiagnosticLevel::error, DiagnosticSubsystem::app, "one"));
    load();
    // Level 0 shows errors alone. After the new read "three" appears, while "two", a debug entry,
    // stays hidden, which shows that the filter outlived the reload.
    model().setViewLevel(0);
    append(LogFile::appCurrent, logLine(2, DiagnosticLevel::debug, DiagnosticSubsystem::app, "two") +
                                    logLine(3, DiagnosticLevel::error, DiagnosticSubsystem::app, "three"));
    model().shown();
    dispatcher_->runUntilIdle();
    EXPECT_EQ(model().viewLevel(), 0);
    EXPECT_EQ(visibleMessages(), (std::vector<std::string>{"three", "one"}));
}

TEST_F(DiagnosticsViewModelTest, ExportIsReadableByItsOwnerOnly) {
    write(LogFile::appCurrent, logLine(1, DiagnosticLevel::info, DiagnosticSubsystem::app, "firefox blocked"));
    const auto file = temporary_.root() / "export.log";
    // An earlier export left open to everyone is replaced, not written through.
    shared::testing::writeFile(file, "old");
    ::chmod(file.c_str(), 0644);
    // The fake desktop answers the save dialog with this path. While it is unset the dialog counts
    // as cancelled.
    desktop_->chosen = file;

    model().exportLog();
    EXPECT_TRUE(model().exporting());
    dispatcher_->runUntilIdle();

    // The mask keeps the permission bits alone. Opening an existing file for writing leaves its
    // mode as it was, so 0600 here instead of 0644 shows that a new file took the old one's place.
    EXPECT_EQ(shared::testing::modeOf(file) & 0777, 0600u);
    EXPECT_NE(shared::testing::contentOf(file).find("firefox blocked\n"), std::string::npos);
    EXPECT_EQ(model().actionMessage().toStdString(), "Exported to " + file.string() + ".");
    // Both the model and this expectation use local time, so the test holds in any time zone.
    EXPECT_EQ(desktop_->offeredNames, std::vector<std::string>{"brackenfold-diagnostics-" +
                                                               QDateTime::fromMSecsSinceEpoch(1'741'940'813'000)
                                                                   .toString(QStringLiteral("yyyy-MM-dd-HHmm"))
                                                                   .toStdString() +
                                                               ".log"});
    // The log line carries the bare file name, while the message to the user above has the full
    // path. This keeps the user's folder names out of the log.
    EXPECT_EQ(loggedMessages("diagnostics exported"), std::vector<std::string>{"diagnostics exported file=export.log"});
    // The dialog warns what the file holds before it is saved.
    EXPECT_EQ(desktop_->messages,
              std::vector<std::string>{
                  "Save a copy of the diagnostics log. Brackenfold does not send it anywhere.\n\n"
                  "This file names the applications on this computer and the destinations they were blocked from "
                  "reaching. Read it before sending it to anyone, and send it by email rather than attaching it to a "
                  "public issue."});
}

TEST_F(DiagnosticsViewModelTest, ExportOutcomes) {
    // Cancelled: nothing at all.
    model().exportLog();
    // No dispatcher run comes before this check: a cancelled dialog must not start any work.
    EXPECT_FALSE(model().exporting());
    EXPECT_TRUE(model().actionMessage().isEmpty());

    // A folder that cannot exist: the reason reaches the user, and no line is logged.
    const auto blocker = temporary_.root() / "plain-file";
    // A plain file where a folder is needed makes the write fail for every user, root included,
    // which taking away permissions would not.
    shared::testing::writeFile(blocker, "x");
    desktop_->chosen = blocker / "export.log";
    model().exportLog();
    dispatcher_->runUntilIdle();
    EXPECT_TRUE(model().actionMessage().startsWith(QStringLiteral("Could not write the export: ")))
        << model().actionMessage().toStdString();
    // The message has to be longer than its fixed start, so a reason really follows. Its wording
    // comes from the system and is not compared.
    EXPECT_GT(model().actionMessage().size(), QStringLiteral("Could not write the export: ").size());
    // The log is captured from the start of the test, so this covers the cancelled export as well.
    EXPECT_TRUE(loggedMessages("diagnostics exported").empty());
}

// Constructing the model reads the stored level and sets it on the log. That is not a change by
// the user, so it must leave no line, or each opening of the pane would add one.
TEST_F(DiagnosticsViewModelTest, AStoredDetailIsAppliedWithoutRecordingAChange) {
    const struct {
        std::optional<std::int64_t> stored;
        DiagnosticLevel applied;
    } cases[] = {
        {std::nullopt, DiagnosticLevel::info},
        {3, DiagnosticLevel::debug},  // the level that would let the change line through
        {1, DiagnosticLevel::warn},
        {7, DiagnosticLevel::info},  // out of range: ignored
    };
    for (const auto& c : cases) {
        if (c.stored) {
            defaults_.set(shared::DiagnosticLog::recordingDetailKey, *c.stored);
        } else {
            defaults_.remove(shared::DiagnosticLog::recordingDetailKey);
        }
        // The case before has left its own level on the log. Without this reset the out-of-range
        // case would still find warn from the stored 1, since an ignored value changes nothing.
        capture_.log().setMinimumLevel(DiagnosticLevel::info);
        // Every visit of the pane makes a model.
        for (int visit = 0; visit < 3; ++visit) makeModel();
        // This local hides the fixture's model(); the shared model is never built in this test.
        const auto model = makeModel();
        EXPECT_EQ(model->recordingDetail(), shared::levelValue(c.applied));
        EXPECT_EQ(capture_.log().minimumLevel(), c.applied);
        EXPECT_TRUE(loggedMessages("recording detail changed").empty()) << "stored " << c.stored.value_or(-1);
    }
}

TEST_F(DiagnosticsViewModelTest, ChangingTheDetailStoresItAndRecordsWhatTheNewLevelKeeps) {
    capture_.log().setMinimumLevel(DiagnosticLevel::info);
    // With nothing stored the detail is already info, value 2, so the call returns without storing
    // it. The preference stays absent rather than holding the default.
    model().setRecordingDetail(2);  // unchanged: nothing
    EXPECT_FALSE(defaults_.integer(shared::DiagnosticLog::recordingDetailKey));

    // The change line is info and is judged by the level just set: going from 2 to 0 loses it.
    model().setRecordingDetail(0);  // errors only: stored, the info line itself dropped
    EXPECT_EQ(defaults_.integer(shared::DiagnosticLog::recordingDetailKey), 0);
    EXPECT_EQ(capture_.log().minimumLevel(), DiagnosticLevel::error);
    EXPECT_TRUE(loggedMessages("recording detail changed").empty());

    model().setRecordingDetail(3);
    EXPECT_EQ(defaults_.integer(shared::DiagnosticLog::recordingDetailKey), 3);
    // Going from 0 to 3 keeps the line, although the level before would have dropped it. Exactly
    // one line shows that the two earlier calls recorded none.
    EXPECT_EQ(loggedMessages("recording detail changed"),
              std::vector<std::string>{"recording detail changed level=DEBUG"});
}

TEST_F(DiagnosticsViewModelTest, DeleteSaysWhatIsLeftAndReadsAgain) {
    write(LogFile::appCurrent, logLine(1, DiagnosticLevel::info, DiagnosticSubsystem::app, "one"));
    load();
    // The fixture's purge leaves the disk alone, so the file is removed here for the read after
    // the delete to come back empty.
    fs::remove(logPath(location(), LogFile::appCurrent));
    model().deleteLogs();
    // The message is there before the dispatcher runs: it depends on the purge's answer, not on
    // the new read.
    EXPECT_EQ(model().actionMessage().toStdString(),
              "Diagnostics log deleted. Brackenfold keeps recording new entries from now on.");
    dispatcher_->runUntilIdle();
    EXPECT_FALSE(model().hasEntries());

    purgeLeavesNothing_ = false;
    model().deleteLogs();
    EXPECT_TRUE(model().actionMessage().startsWith(QStringLiteral("A diagnostics file is still present.")));
    EXPECT_EQ(purges_, 2);
}

// The old read already holds "one" when the file goes. If the delete's request were simply dropped
// because a read was under way, that entry would appear and stay until the next change on disk.
TEST_F(DiagnosticsViewModelTest, ADeleteDuringAReadReadsAgainAfterIt) {
    write(LogFile::appCurrent, logLine(1, DiagnosticLevel::info, DiagnosticSubsystem::app, "one"));
    // The read has taken the file's entries but not handed them over yet.
    dispatcher_->suspend("main");
    // With the main queue held, the background part runs to its end and its result waits, so
    // loading stays true through the delete below.
    model().reload();
    dispatcher_->runUntilIdle();
    fs::remove(logPath(location(), LogFile::appCurrent));
    model().deleteLogs();
    dispatcher_->resume("main");
    dispatcher_->runUntilIdle();
    EXPECT_FALSE(model().hasEntries());
    // The flag falls only after the second read has landed too, so the extra read must not leave
    // the model busy.
    EXPECT_FALSE(model().loading());
}

TEST_F(DiagnosticsViewModelTest, RevealShowsTheFilesThatExistElseTheFolder) {
    model().reveal();
    EXPECT_EQ(desktop_->opened, std::vector<fs::path>{location().directory});
    EXPECT_TRUE(desktop_->shown.empty());

    // Written in the opposite order to the one expected below: the list follows the model's fixed
    // order of files, not the order in which they appeared.
    write(LogFile::extensionRolled, "x\n");
    write(LogFile::appCurrent, "x\n");
    model().reveal();
    // Both files go to the desktop in a single request. The check stops the test here if there is
    // none, because the next line reads the first element.
    ASSERT_EQ(desktop_->shown.size(), 1u);
    EXPECT_EQ(desktop_->shown[0], (std::vector<fs::path>{logPath(location(), LogFile::appCurrent),
                                                         logPath(location(), LogFile::extensionRolled)}));
    EXPECT_TRUE(model().actionMessage().isEmpty()) << "shown: nothing to say";
}

// Neither the file manager nor opening the folder worked: the user learns
// it in the pane, with the folder to look in.
TEST_F(DiagnosticsViewModelTest, RevealSaysSoWhenNothingCouldShowTheFiles) {
    // Makes the fake desktop fail both ways, for the folder when no log file exists and for the
    // files once one does. Either way the user reads the same sentence.
    desktop_->canShow = false;
    const QString expected = QStringLiteral("No file manager could show the log files. They are in ") +
                             QString::fromStdString(location().directory.string()) + QLatin1Char('.');
    model().reveal();
    EXPECT_EQ(model().actionMessage(), expected);

    write(LogFile::appCurrent, "x\n");
    model().reveal();
    EXPECT_EQ(model().actionMessage(), expected);
}

// The file manager's own answer decides: a call nobody answers (no file
// manager owns the name) falls back to opening the folder.
TEST(SystemDiagnosticsDesktop, WaitsForTheFileManagersAnswerThenFallsBackToTheFolder) {
    const struct {
        bool answered;
        bool folderOpens;
        bool shown;
        int folderOpenings;
    } cases[] = {
        {true, false, true, 0},
        {false, true, true, 1},
        {false, false, false, 1},
    };
    for (const auto& c : cases) {
        QStringList asked;
        std::vector<QUrl> opened;
        const auto desktop = diagnosticsDesktopWith({
            .showItems = [&](const QStringList& uris, std::function<void(bool)> answered) {
                // The callback is called before showItems returns, so showFiles has its result at
                // once and no event loop is needed.
                asked = uris;
                answered(c.answered);
            },
            .openUrl = [&](const QUrl& url, std::function<void(bool)> done) {
                opened.push_back(url);
                done(c.folderOpens);
            },
        });
        std::optional<bool> shown;
        desktop->showFiles({"/var/lib/brackenfold/app.log"}, [&shown](bool result) { shown = result; });
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(*shown, c.shown);
        // The file manager is asked first in every case, and with a file URI rather than a plain
        // path.
        EXPECT_EQ(asked, QStringList{QStringLiteral("file:///var/lib/brackenfold/app.log")});
        // The folder is opened only after the file manager has said no: a true answer gives 0
        // openings, a false one exactly 1, whether or not that succeeds.
        ASSERT_EQ(static_cast<int>(opened.size()), c.folderOpenings);
        if (!opened.empty()) {
            // The fallback opens the directory that holds the file, not the file itself.
            EXPECT_EQ(opened.front(), QUrl(QStringLiteral("file:///var/lib/brackenfold")));
        }
    }
}

// The opener's own ending decides, as it does for xdg-open: 0 once a
// program took the folder, 3 when none is there for it (a desktop without a
// file manager), and an opener that is missing opens nothing.
TEST(DesktopOpener, TellsWhetherAProgramTookTheFolder) {
    int argc = 1;
    char name[] = "diagnostics_test";
    char* argv[] = {name, nullptr};
    // The opener's ending arrives as an event, which needs an application object. Qt allows one
    // per process, so an existing one is used. The application keeps references to argc and argv,
    // which are declared first and so outlive it.
    const auto application = QCoreApplication::instance() ? nullptr : std::make_unique<QCoreApplication>(argc, argv);
    const platform::paths::TemporaryLocation bin;
    const QByteArray path = qgetenv("PATH");
    // The search path is this one directory, so the machine's own xdg-open cannot be found and the
    // case without an opener really has none. The scripts still run, since they name their shell
    // by its full path and exit is built into it.
    qputenv("PATH", QByteArray::fromStdString(bin.root().string()));
    const struct {
        const char* opener;  // the script's body; none for no opener at all
        bool opened;
    } cases[] = {
        {"exit 0", true},
        {"exit 3", false},
        {"exit 4", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        const auto script = bin.root() / "xdg-open";
        // Removes the script of the case before; in the last case nothing is written afterwards,
        // so the name stays missing.
        std::filesystem::remove(script);
        if (c.opener) {
            // The stream is a temporary that closes at the end of this statement, so the script is
            // complete on disk before it is started. A newly created file is not executable, hence
            // the permissions below.
            std::ofstream(script) << "#!/bin/sh\n" << c.opener << "\n";
            std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        }
        std::optional<bool> opened;
        openWithDesktopOpener(QUrl::fromLocalFile(QStringLiteral("/var/lib/brackenfold")),
                              [&opened](bool result) { opened = result; });
        // Events are processed until the callback has set the result. The 30 s limit turns an
        // answer that never comes into a failed check instead of a hanging test.
        QDeadlineTimer bound(30'000);
        while (!opened && !bound.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_TRUE(opened.has_value()) << (c.opener ? c.opener : "no opener");
        EXPECT_EQ(*opened, c.opened) << (c.opener ? c.opener : "no opener");
    }
    // The environment belongs to the whole process, so the saved path is put back for the tests
    // that run after this one.
    qputenv("PATH", path);
}

// The total follows from the file cap: the app and the daemon each have a current and an earlier
// file, and 4 × 1.5 MB is 6 MB. A change to the cap or to the number of files changes both figures
// in the sentence.
TEST_F(DiagnosticsViewModelTest, TheBoundsSentenceNamesTheFileAndTotalCaps) {
    EXPECT_EQ(model().boundsSentence().toStdString(),
              "Each file is capped at 1.5 MB and one earlier file is kept, so the log never exceeds about 6 MB in "
              "total. Older entries are discarded automatically.");
}

}  // namespace
}  // namespace brackenfold::app
