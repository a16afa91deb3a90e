/*
 * Tests the settings model against a manual dispatcher, a simulated notification centre and a
 * temporary directory, so that waits pass only when a test advances them. The fixture builds
 * models whose count and purge functions also bump counters, which lets tests tell work that ran
 * from work that was dropped. History counts go through the real countRemainingHistory on files
 * seeded at the fixture's path, while the purge is a stub with a settable answer. The outcome
 * sentences are compared word for word.
 */
#include "app/settings/settings_model.hpp"

#include <gtest/gtest.h>

#include <QVariant>

#include <fstream>

#include "app/services/usage/usage_test_support.hpp"
#include "app/settings/remaining_history.hpp"
#include "platform/dispatch/manual_dispatcher.hpp"
#include "platform/notify/simulated_center.hpp"
#include "platform/paths/temporary_location.hpp"

namespace brackenfold::app::settings {
namespace {

constexpr std::string_view clearName = "org.example.Test.history.clear";

// The count and purge lambdas capture the fixture, and the services hold a raw pointer to the
// centre, so a model must not outlive the test that made it.
class SettingsModelTest : public ::testing::Test {
protected:
    // On `posting`, else on the simulated centre.
    std::unique_ptr<SettingsModel> makeModel(platform::notify::NotificationCenter* posting = nullptr) {
        return std::make_unique<SettingsModel>(SettingsModel::Services{
            .dispatcher = dispatcher,
            .center = posting ? posting : &center,
            .historyClearNotification = std::string(clearName),
            .historyPath = historyPath(),
            .countRemaining =
                [this](const std::filesystem::path& path) {
                    ++counts;
                    return countRemainingHistory(path);
                },
            .purgeLogs =
                [this] {
                    ++purges;
                    // Read at call time, so a test can change purgeSucceeds after the model is
                    // built.
                    return purgeSucceeds;
                },
            .shared = temporary.location(),
            .retention = {30, 256},
        });
    }

    std::filesystem::path historyPath() const { return temporary.root() / "history.db"; }
    void seed(int rows) { testing::seedHistory(historyPath(), testing::patternRows(rows)); }
    // Past the wait, and the count back on the main queue.
    void waitOut() { dispatcher->advance(SettingsModel::clearWait); }

    // Declared before the dispatcher, whose initializer reads it; members are initialized in
    // declaration order.
    std::shared_ptr<nerit::flow::ManualClock> clock =
        std::make_shared<nerit::flow::ManualClock>(nerit::flow::Instant(std::chrono::seconds(1000)));
    std::shared_ptr<platform::dispatch::ManualDispatcher> dispatcher =
        std::make_shared<platform::dispatch::ManualDispatcher>(clock);
    platform::notify::SimulatedCenter center;
    platform::paths::TemporaryLocation temporary;
    int counts = 0;
    int purges = 0;
    bool purgeSucceeds = true;
};

// Walks each state the history path can be in after the wait: missing, empty, one row, several
// rows, unreadable. One and two rows are separate cases because the sentence changes between "1
// connection remains" and "2 connections remain".
TEST_F(SettingsModelTest, HistoryClearOutcomes) {
    const struct {
        const char* why;
        std::function<void(const std::filesystem::path&)> prepare;
        std::string message;
    } cases[] = {
        {"no database file: cleared, nothing created", [](const auto&) {}, "Connection history cleared."},
        {"all rows gone", [this](const auto&) { seed(0); }, "Connection history cleared."},
        {"one row left", [this](const auto&) { seed(1); },
         "History is still clearing — 1 connection remains. Give it a moment and check again."},
        {"two rows left", [this](const auto&) { seed(2); },
         "History is still clearing — 2 connections remain. Give it a moment and check again."},
        {"a file that is no database cannot tell",
         [](const auto& path) {
             // The file exists but holds 4096 bytes that are no database, so the result must be
             // "can't tell" and not zero rows.
             std::ofstream(path) << std::string(4096, 'x');
         },
         "Brackenfold couldn’t read the connection history, so it can’t tell whether it was cleared. Try again in "
         "a moment."},
        {"a directory in the database's place cannot tell",
         [](const auto& path) { std::filesystem::create_directory(path); },
         "Brackenfold couldn’t read the connection history, so it can’t tell whether it was cleared. Try again in "
         "a moment."},
    };
    for (const auto& c : cases) {
        // The cases share one path, and a case may leave a directory there, which remove_all also
        // deletes.
        std::filesystem::remove_all(historyPath());
        c.prepare(historyPath());
        // Taken before the clear, so the last check shows that counting neither creates a missing
        // file nor removes one that is there.
        const bool existed = std::filesystem::exists(historyPath());
        auto model = makeModel();
        // The centre lives as long as the fixture and its count grows from case to case, so each
        // case checks for one more post than before.
        const int postsBefore = center.postCount(clearName);

        model->clearHistory(true);
        EXPECT_TRUE(model->clearingHistory()) << c.why;
        EXPECT_EQ(model->historyMessage(), std::nullopt) << c.why;
        EXPECT_EQ(center.postCount(clearName), postsBefore + 1) << c.why;
        // Runs what is ready without letting the wait pass; the busy flag must still be set, which
        // shows the count is tied to the delay.
        dispatcher->runUntilIdle();
        EXPECT_TRUE(model->clearingHistory()) << c.why << ": counted before the wait";

        waitOut();
        EXPECT_FALSE(model->clearingHistory()) << c.why;
        EXPECT_EQ(model->historyMessage(), c.message) << c.why;
        EXPECT_EQ(std::filesystem::exists(historyPath()), existed) << c.why;
    }
}

TEST_F(SettingsModelTest, ASecondClearWhileWaitingDoesNothing) {
    seed(2);
    auto model = makeModel();
    model->clearHistory(true);
    model->clearHistory(true);
    // The filter is off here, yet the call is dropped at the busy check like the one before it.
    // The three calls together give one post and one count.
    model->clearHistory(false);
    waitOut();
    EXPECT_EQ(center.postCount(clearName), 1);
    EXPECT_EQ(counts, 1);
    EXPECT_EQ(model->historyMessage(),
              "History is still clearing — 2 connections remain. Give it a moment and check again.");
}

TEST_F(SettingsModelTest, ARefusedClearPostsNothing) {
    auto model = makeModel();
    // A successful clear goes first, so the refusal below has an older message to replace and the
    // counters start from 1.
    model->clearHistory(true);
    waitOut();
    ASSERT_EQ(model->historyMessage(), "Connection history cleared.");

    model->clearHistory(false);
    EXPECT_FALSE(model->clearingHistory());
    EXPECT_EQ(model->historyMessage(),
              "Brackenfold’s filter isn’t running, so nothing is listening to clear the history. Turn the filter on, "
              "then clear.");
    // Gives a wrongly scheduled count the time to run; both counters staying at 1 shows that the
    // refusal neither posted nor waited.
    waitOut();
    EXPECT_EQ(center.postCount(clearName), 1);
    EXPECT_EQ(counts, 1);
}

// A centre whose posts never go out, as for an account outside the group
// allowed to post.
class RefusingCenter final : public platform::notify::NotificationCenter {
public:
    // Counts the attempt before refusing it, so the test can tell that the model did ask.
    bool post(std::string_view) override {
        ++posts;
        return false;
    }
    // The model only posts on its centre, so the observer methods are here just to complete the
    // interface.
    platform::notify::ObserverId addObserver(std::string, platform::notify::Callback,
                                             platform::notify::MissedPosts) override {
        return 0;
    }
    void removeObserver(platform::notify::ObserverId) override {}
    int posts = 0;
};

// A clear that was never asked for is not waited on, and no count later
// says the history is "still clearing".
TEST_F(SettingsModelTest, AClearThatCouldNotBePostedIsReportedInPlace) {
    seed(2);
    RefusingCenter refusing;
    auto model = makeModel(&refusing);
    model->clearHistory(true);
    EXPECT_EQ(refusing.posts, 1);
    EXPECT_FALSE(model->clearingHistory());
    EXPECT_EQ(model->historyMessage(),
              "Brackenfold couldn’t ask the filter to clear the history, so nothing was cleared. Make sure this "
              "account is in the brackenfold group, then try again.");
    // Any count scheduled despite the failed post would run here and replace the message.
    waitOut();
    dispatcher->runUntilIdle();
    EXPECT_EQ(counts, 0);
    EXPECT_EQ(model->historyMessage()->find("still clearing"), std::string::npos);
}

// Covers both places where the model checks its pointer: when the wait ends, and when the finished
// count returns to the main queue.
TEST_F(SettingsModelTest, AModelGoneWhileWaitingDropsTheCount) {
    auto model = makeModel();
    model->clearHistory(true);
    model.reset();
    waitOut();
    EXPECT_EQ(counts, 0);

    // Gone while the count runs: its answer finds nobody.
    model = makeModel();
    model->clearHistory(true);
    // Holds the count back after the wait has ended and queued it, so the model can be destroyed
    // between the two steps. After the resume the count runs, which makes counts 1, and its result
    // is dropped.
    dispatcher->suspend("concurrent");
    waitOut();
    model.reset();
    dispatcher->resume("concurrent");
    dispatcher->runUntilIdle();
    EXPECT_EQ(counts, 1);
}

TEST_F(SettingsModelTest, ClearLogs) {
    const struct {
        const char* why;
        bool succeeds;
        std::string message;
    } cases[] = {
        {"nothing left", true, "Diagnostics logs deleted. Brackenfold keeps recording new entries from now on."},
        {"a file came back", false,
         "A diagnostics file is still present — usually the filter service writing new entries right after the "
         "delete, in which case the earlier entries are gone. If the size doesn’t drop, the shared folder " +
             temporary.location().directory.string() + " may not be writable by the " +
             temporary.location().groupName + " group on this computer."},
    };
    for (const auto& c : cases) {
        purgeSucceeds = c.succeeds;
        auto model = makeModel();
        std::vector<bool> busy;
        // Records the busy flag at each signal; {true, false} means one signal when the deletion
        // starts and one when it ends, with no extra ones.
        QObject::connect(model.get(), &SettingsModel::changed, [&] { busy.push_back(model->clearingLogs()); });
        model->clearLogs();
        EXPECT_EQ(busy, (std::vector<bool>{true, false})) << c.why;
        EXPECT_EQ(model->logsMessage(), c.message) << c.why;
    }
    EXPECT_EQ(purges, 2);
}

// Presses the buttons in three states: confirmations never opened, open, and already closed by the
// first press. Only the middle state may post or purge.
TEST_F(SettingsModelTest, NothingIsErasedWithoutAnOpenConfirmation) {
    auto model = makeModel();
    model->confirmHistoryClear(true);
    model->confirmLogsDeletion();
    EXPECT_EQ(center.postCount(clearName), 0);
    EXPECT_EQ(purges, 0);

    model->setConfirmingHistory(true);
    model->setConfirmingLogs(true);
    model->confirmHistoryClear(true);
    model->confirmLogsDeletion();
    EXPECT_FALSE(model->confirmingHistory());
    EXPECT_FALSE(model->confirmingLogs());
    EXPECT_EQ(center.postCount(clearName), 1);
    EXPECT_EQ(purges, 1);

    // A second press of a dialog's button that already closed.
    waitOut();
    model->confirmHistoryClear(true);
    model->confirmLogsDeletion();
    EXPECT_EQ(center.postCount(clearName), 1);
    EXPECT_EQ(purges, 1);
}

// Reads the property by name through Qt's meta-object system, as QML does, so the Q_PROPERTY
// declaration is covered too. The 30 and 256 come from the retention set in makeModel.
TEST_F(SettingsModelTest, RetentionSentenceFromTheLimits) {
    EXPECT_EQ(makeModel()->property("retentionSentence").toString().toStdString(),
              "Connection history is kept up to 30 days or 256 MB, whichever comes first. Older connections are "
              "removed automatically. This limit is fixed in this version.");
}

}  // namespace
}  // namespace brackenfold::app::settings
