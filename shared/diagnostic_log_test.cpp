/*
 * Drives a diagnostic log from the call that records a line to the bytes on disk. Lines wait in a
 * memory buffer until the two-second timer or flushNow drains them into the file of the log's
 * role, and lines that could not be written return to the buffer. Most tests run on the fixture's
 * SharedWorld, whose dispatcher moves time only when told to, so drains happen at exact moments.
 * The remaining tests cover real threads, the stored minimum level and the version text.
 */
#include "shared/diagnostic_log.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "platform/bundle/fixed_bundle_info.hpp"
#include "platform/defaults/memory_defaults.hpp"
#include "platform/dispatch/asio_dispatcher.hpp"
#include "shared/shared_identifiers.hpp"
#include "shared/test_support.hpp"

namespace brackenfold::shared {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// Counts the timers scheduled on the queues it makes.
class TimerCountingDispatcher final : public platform::dispatch::Dispatcher {
public:
    // Takes a working dispatcher and forwards to it, so the log under test behaves as usual while
    // its timers are counted.
    explicit TimerCountingDispatcher(std::shared_ptr<platform::dispatch::Dispatcher> inner)
        : inner_(std::move(inner)) {}

    std::shared_ptr<platform::dispatch::Queue> makeSerialQueue(std::string label) override {
        // The queue gets the shared counter itself rather than a pointer back to this dispatcher,
        // so a queue that outlives the dispatcher still has a valid counter to raise.
        return std::make_shared<CountingQueue>(inner_->makeSerialQueue(std::move(label)), timers_);
    }
    // The main queue is handed out unwrapped, so a timer scheduled there does not show up in
    // timers().
    std::shared_ptr<platform::dispatch::Queue> mainQueue() override { return inner_->mainQueue(); }
    void concurrent(platform::dispatch::Task task) override { inner_->concurrent(std::move(task)); }
    std::shared_ptr<platform::dispatch::Completion> makeCompletion() override { return inner_->makeCompletion(); }

    int timers() const { return *timers_; }

private:
    class CountingQueue final : public platform::dispatch::Queue {
    public:
        CountingQueue(std::shared_ptr<Queue> inner, std::shared_ptr<int> timers)
            : inner_(std::move(inner)), timers_(std::move(timers)) {}
        const std::string& label() const override { return inner_->label(); }
        void async(platform::dispatch::Task task) override { inner_->async(std::move(task)); }
        // A one-shot delay is not a timer here and leaves the count alone.
        void after(platform::dispatch::Duration delay, platform::dispatch::Task task) override {
            inner_->after(delay, std::move(task));
        }
        std::unique_ptr<platform::dispatch::Timer> schedule(platform::dispatch::Duration first,
                                                            platform::dispatch::Duration interval,
                                                            platform::dispatch::Task handler) override {
            // Counted at the call, so a timer that is later cancelled or destroyed still counts.
            ++*timers_;
            return inner_->schedule(first, interval, std::move(handler));
        }

    private:
        std::shared_ptr<Queue> inner_;
        std::shared_ptr<int> timers_;
    };

    std::shared_ptr<platform::dispatch::Dispatcher> inner_;
    // Starts at zero and is shared with each CountingQueue that makeSerialQueue creates.
    std::shared_ptr<int> timers_ = std::make_shared<int>(0);
};

// Gives each test a fresh world and an extension log that is not yet started. A test that needs
// drains by timer calls start itself; the others use flushNow, which works without it.
class DiagnosticLogTest : public ::testing::Test {
protected:
    // Runs after the members are built, so log_ already exists before its directory does.
    void SetUp() override { fs::create_directories(world_.directory()); }

    std::string currentFile() const { return world_.directory() / "diagnostics-extension.log"; }
    std::string rolledFile() const { return world_.directory() / "diagnostics-extension.1.log"; }

    void logLines(int count, const std::string& prefix = "line ") {
        for (int i = 1; i <= count; ++i) log_->info(DiagnosticEvent::stats, [&] { return prefix + std::to_string(i); });
    }

    // Must stay above log_, whose initializer calls world_.makeLog; members are built in the order
    // of declaration.
    SharedWorld world_;
    std::shared_ptr<DiagnosticLog> log_ = world_.makeLog(DiagnosticSubsystem::extensionFilter);
};

TEST_F(DiagnosticLogTest, NothingIsWrittenBeforeStartAndTheFirstDrainComesTwoSecondsAfter) {
    logLines(3);
    // Ten seconds cover several drain periods, so a timer running before start would have created
    // the file.
    world_.dispatcher->advance(10s);
    EXPECT_FALSE(fs::exists(currentFile()));

    log_->start();
    // Stops one millisecond short of the two seconds; the next step of 1 ms completes them and
    // triggers the first drain.
    world_.dispatcher->advance(1999ms);
    EXPECT_FALSE(fs::exists(currentFile()));
    world_.dispatcher->advance(1ms);

    const auto lines = linesOf(currentFile());
    ASSERT_EQ(lines.size(), 3u);
    // The role passed to parse differs from that of the log. Lines recorded before start were
    // kept, and the third is the last of them.
    EXPECT_EQ(DiagnosticLog::parse(lines[2], DiagnosticSubsystem::app).message, "line 3");
    EXPECT_EQ(modeOf(currentFile()), 0640u);
}

TEST_F(DiagnosticLogTest, StartingTwiceMakesOneTimer) {
    // Wraps the world's dispatcher, so time is still moved through world_.dispatcher while the new
    // log's queue is the counting one.
    const auto counting = std::make_shared<TimerCountingDispatcher>(world_.dispatcher);
    const auto log = DiagnosticLog::create(
        DiagnosticSubsystem::app, {.location = world_.location(), .dispatcher = counting, .clock = world_.clock});
    log->start();
    log->start();
    // Lets the timer fire a few times, so the third start meets a log that has already been
    // draining and not just one freshly started.
    world_.dispatcher->advance(10s);
    log->start();
    world_.dispatcher->runUntilIdle();

    EXPECT_EQ(counting->timers(), 1);
}

TEST_F(DiagnosticLogTest, LaterLinesFollowEveryTwoSeconds) {
    log_->start();
    // Recorded after start but before the first drain, so it belongs to the drain at 2 s; "second
    // 1" waits for the one at 4 s. The second drain must append, not replace the file.
    logLines(1, "first ");
    world_.dispatcher->advance(2s);
    logLines(1, "second ");
    world_.dispatcher->advance(2s);

    const auto lines = linesOf(currentFile());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(DiagnosticLog::parse(lines[0], DiagnosticSubsystem::app).message, "first 1");
    EXPECT_EQ(DiagnosticLog::parse(lines[1], DiagnosticSubsystem::app).message, "second 1");
}

TEST_F(DiagnosticLogTest, AFullBufferKeepsTheNewestLinesAndSaysHowManyWereDropped) {
    logLines(4097);
    log_->flushNow(250ms);

    const auto lines = linesOf(currentFile());
    ASSERT_EQ(lines.size(), 4097u);
    EXPECT_EQ(DiagnosticLog::parse(lines.front(), DiagnosticSubsystem::app).message, "line 2");
    // Index 4095 is the last of the 4096 kept lines; the note follows it at index 4096.
    EXPECT_EQ(DiagnosticLog::parse(lines[4095], DiagnosticSubsystem::app).message, "line 4097");
    const auto note = DiagnosticLog::parse(lines.back(), DiagnosticSubsystem::app);
    EXPECT_EQ(note.level, DiagnosticLevel::warn);
    // parse was given the app role, so seeing extensionFilter here shows that the subsystem comes
    // from the text of the line.
    EXPECT_EQ(note.subsystem, DiagnosticSubsystem::extensionFilter);
    EXPECT_EQ(note.event, "diagnostic");
    EXPECT_EQ(note.message, "1 log lines dropped — writing slower than events arrived");
}

// Messages are passed as callables so that a suppressed line costs no string building. The flag
// built reveals whether the callable ran.
TEST_F(DiagnosticLogTest, FilteredLevelsNeverBuildTheirMessage) {
    log_->setMinimumLevel(DiagnosticLevel::warn);
    bool built = false;
    log_->info(DiagnosticEvent::rule, [&] {
        built = true;
        return std::string("hidden");
    });
    // An error is more severe than the warn minimum, so it passes while the info line above is
    // dropped.
    log_->error(DiagnosticEvent::rule, [] { return "shown"; });
    log_->flushNow(1s);

    EXPECT_FALSE(built);
    const auto lines = linesOf(currentFile());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(DiagnosticLog::parse(lines[0], DiagnosticSubsystem::app).level, DiagnosticLevel::error);

    // Lowering the threshold takes effect on the same log without a restart; the debug line
    // becomes the second one in the file.
    log_->setMinimumLevel(DiagnosticLevel::debug);
    log_->log(DiagnosticLevel::debug, DiagnosticEvent::rule, [] { return "detail"; });
    log_->flushNow(1s);
    EXPECT_EQ(linesOf(currentFile()).size(), 2u);
}

TEST_F(DiagnosticLogTest, RollsOverOnlyWhenTheFileWouldPassTheLimit) {
    // Formats the same line the log will write, to learn its length. This works because the test
    // never moves the clock, so the stamps agree.
    const std::string line = DiagnosticLog::format(world_.now(), DiagnosticLevel::info,
                                                   DiagnosticSubsystem::extensionFilter, DiagnosticEvent::stats, "x");
    // The line feed counts towards the limit too.
    const std::size_t batch = line.size() + 1;

    // Filler plus batch comes to exactly 1'500'000 bytes, which is still allowed: the line is
    // appended and no roll happens.
    writeFile(currentFile(), std::string(1'500'000 - batch, 'a'));
    log_->info(DiagnosticEvent::stats, [] { return "x"; });
    log_->flushNow(1s);
    EXPECT_EQ(fs::file_size(currentFile()), 1'500'000u);
    EXPECT_FALSE(fs::exists(rolledFile()));

    // An earlier roll is in the way and has to be replaced, since one rolled file is kept.
    writeFile(rolledFile(), "older roll");
    // One byte more than before: filler plus batch would be 1'500'001, so the old content moves to
    // the rolled file first and the new line starts an empty current file.
    writeFile(currentFile(), std::string(1'500'001 - batch, 'b'));
    ::chmod(currentFile().c_str(), 0600);
    log_->info(DiagnosticEvent::stats, [] { return "x"; });
    log_->flushNow(1s);
    EXPECT_EQ(contentOf(rolledFile()), std::string(1'500'001 - batch, 'b'));
    // The file had mode 0600 before the roll, so the roll itself must have set the mode.
    EXPECT_EQ(modeOf(rolledFile()), 0640u);
    EXPECT_EQ(contentOf(currentFile()), line + "\n");
}

TEST_F(DiagnosticLogTest, LinesWaitForAMissingDirectoryAndKeepTheirOrder) {
    // Undoes SetUp, so the first drain finds no directory. The log does not create it, as the
    // check after that drain shows.
    fs::remove_all(world_.directory());
    log_->start();
    logLines(2, "early ");
    world_.dispatcher->advance(2s);
    EXPECT_FALSE(fs::exists(currentFile()));

    fs::create_directories(world_.directory());
    // Recorded while the two early lines are back in the buffer; they must be written ahead of it.
    logLines(1, "late ");
    world_.dispatcher->advance(2s);

    const auto lines = linesOf(currentFile());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(DiagnosticLog::parse(lines[0], DiagnosticSubsystem::app).message, "early 1");
    EXPECT_EQ(DiagnosticLog::parse(lines[1], DiagnosticSubsystem::app).message, "early 2");
    EXPECT_EQ(DiagnosticLog::parse(lines[2], DiagnosticSubsystem::app).message, "late 1");
}

// Returned lines count towards the 4096 the buffer can hold: 4000 old + 100 new = 4100, so 4 must
// go. The oldest go first, leaving "old 5" to "old 4000" and "new 1" to "new 100", then the note.
TEST_F(DiagnosticLogTest, RequeuedLinesAreDroppedFirstWhenTheBufferOverflows) {
    fs::remove_all(world_.directory());
    logLines(4000, "old ");
    log_->flushNow(1s);  // fails: the lines go back
    logLines(100, "new ");
    fs::create_directories(world_.directory());
    log_->flushNow(1s);

    const auto lines = linesOf(currentFile());
    // 3996 old lines + 100 new lines + 1 note.
    ASSERT_EQ(lines.size(), 4097u);
    EXPECT_EQ(DiagnosticLog::parse(lines.front(), DiagnosticSubsystem::app).message, "old 5");
    EXPECT_EQ(DiagnosticLog::parse(lines[4095], DiagnosticSubsystem::app).message, "new 100");
    EXPECT_EQ(DiagnosticLog::parse(lines.back(), DiagnosticSubsystem::app).message,
              "4 log lines dropped — writing slower than events arrived");
}

// Files may grow only to a given size while it lives: the write that crosses
// the limit is cut short and the next one fails, as on a full disk.
class FileSizeLimit {
public:
    // Lowers the limit for the whole process, so keep the object's scope to the one write under
    // test.
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process; when it is ignored, the write fails with EFBIG
        // instead, which the log can handle.
        previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &previous_), 0);
        rlimit limited = previous_;
        // Only the soft limit changes. A lowered hard limit could not be raised again by an
        // unprivileged process.
        limited.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit() {
        (void)::setrlimit(RLIMIT_FSIZE, &previous_);
        // Put back after the limit, so the signal stays ignored for as long as the low limit
        // applies.
        std::signal(SIGXFSZ, previousSignal_);
    }
    // A copy would restore the old limit a second time, possibly while another object still needs
    // its own.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_ {};
    void (*previousSignal_)(int) = nullptr;
};

// After a partial write the log must neither repeat bytes that reached the file nor lose the rest.
// An undisturbed flush gives the expected lines, then the same three lines are cut off at several
// sizes and completed by a second flush.
TEST_F(DiagnosticLogTest, AShortAppendWritesEveryLineExactlyOnce) {
    // The clock stands still, so every round records these same lines.
    logLines(3);
    log_->flushNow(1s);
    const auto written = linesOf(currentFile());
    ASSERT_EQ(written.size(), 3u);
    // The three lines are equally long, as their messages differ in one digit, so multiples of
    // this length are line boundaries.
    const std::size_t lineBytes = written[0].size() + 1;

    struct Cut {
        const char* where;
        rlim_t bytes;
    };
    // Sizes on and beside line boundaries. With 100-byte lines they would be 0, 50, 99, 100 and
    // 205 bytes.
    const std::vector<Cut> cuts = {
        {"nothing written", 0},
        {"inside the first line", lineBytes / 2},
        {"before the first line feed", lineBytes - 1},
        {"after the first line", lineBytes},
        {"inside the third line", 2 * lineBytes + 5},
    };
    for (const auto& [where, bytes] : cuts) {
        SCOPED_TRACE(where);
        // The limit applies to the size of the file, so each round has to start without one.
        fs::remove(currentFile());
        logLines(3);
        {
            // Lives for this block alone; the flush after it runs with the old limit and can
            // finish the job.
            const FileSizeLimit limit(bytes);
            log_->flushNow(1s);
        }
        log_->flushNow(1s);

        EXPECT_EQ(linesOf(currentFile()), written);
    }
}

TEST_F(DiagnosticLogTest, FlushNowGivesUpOnABlockedQueueAndTheDrainHappensLater) {
    // The label under which the extension log's queue is known to the dispatcher; suspending it
    // holds back the log's file work.
    const std::string ioQueue = appBundleIdentifier() + ".diagnostics.extension";
    world_.dispatcher->suspend(ioQueue);
    logLines(1);
    const auto before = world_.clock->now();

    log_->flushNow(250ms);

    // The world's clock moved by exactly the timeout, so flushNow waited the full time and then
    // returned.
    EXPECT_EQ(world_.clock->now() - before, 250ms);
    EXPECT_FALSE(fs::exists(currentFile()));
    world_.dispatcher->resume(ioQueue);
    world_.dispatcher->runUntilIdle();
    // The drain that flushNow gave up on was still queued; it runs after the resume and writes the
    // line once.
    EXPECT_EQ(linesOf(currentFile()).size(), 1u);
}

TEST_F(DiagnosticLogTest, PurgeOwnFilesDeletesBothFilesAndLinesUpToTheDeletion) {
    log_->start();
    writeFile(rolledFile(), "rolled\n");
    logLines(1, "written ");
    world_.dispatcher->advance(2s);
    ASSERT_TRUE(fs::exists(currentFile()));

    logLines(1, "before purge ");
    log_->purgeOwnFiles();
    // Recorded after the purge call but before the queue has run the deletion. It is dropped as
    // well, because the buffer is emptied up to the moment of the deletion.
    logLines(1, "before deletion ");
    world_.dispatcher->runUntilIdle();
    EXPECT_FALSE(fs::exists(currentFile()));
    EXPECT_FALSE(fs::exists(rolledFile()));

    logLines(1, "after ");
    // The timer survives a purge: the next drain creates the file anew, with its usual mode.
    world_.dispatcher->advance(2s);
    const auto lines = linesOf(currentFile());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(DiagnosticLog::parse(lines[0], DiagnosticSubsystem::app).message, "after 1");
    EXPECT_EQ(modeOf(currentFile()), 0640u);
}

// Someone else's file may be linked under the log's name before a flush. Neither a symbolic nor a
// hard link may lead the log to change the target.
TEST_F(DiagnosticLogTest, PlantedLinksAreNeverWrittenThrough) {
    const fs::path victim = world_.temporary.root() / "victim";
    writeFile(victim, "precious");
    for (const bool hard : {false, true}) {
        // Removes the link of the previous round, not its target; on the first round there is
        // nothing to remove, which is no error.
        fs::remove(currentFile());
        if (hard) {
            fs::create_hard_link(victim, currentFile());
        } else {
            fs::create_symlink(victim, currentFile());
        }
        logLines(1);
        log_->flushNow(1s);
        EXPECT_EQ(contentOf(victim), "precious") << (hard ? "hard link" : "symbolic link");
    }
}

TEST_F(DiagnosticLogTest, TheAppRoleWritesItsOwnFilesWithGroupWrite) {
    const auto app = world_.makeLog(DiagnosticSubsystem::app);
    app->info(DiagnosticEvent::launch, [] { return "App launched"; });
    app->flushNow(1s);

    const fs::path file = world_.directory() / "diagnostics-app.log";
    EXPECT_EQ(app->currentPath(), file);
    EXPECT_EQ(app->rolledPath(1), world_.directory() / "diagnostics-app.1.log");
    // The app's file is group-writable, while the extension's has mode 0640.
    EXPECT_EQ(modeOf(file), 0660u);
    // The other role is passed to parse, so the match has to come from the line itself.
    EXPECT_EQ(DiagnosticLog::parse(linesOf(file).at(0), DiagnosticSubsystem::extensionFilter).subsystem,
              DiagnosticSubsystem::app);
}

// Uses an actual dispatcher and the system clock in place of the hand-moved ones. The file is read
// right after flushNow returns, so that call must not come back before the write is done, short of
// its 10 s limit.
TEST_F(DiagnosticLogTest, FlushNowWorksOnRealThreads) {
    auto dispatcher = std::make_shared<platform::dispatch::AsioDispatcher>(2);
    const auto log = DiagnosticLog::create(
        DiagnosticSubsystem::extensionFilter,
        {.location = world_.location(), .dispatcher = dispatcher, .clock = nerit::flow::system_clock()});
    log->info(DiagnosticEvent::extStop, [] { return "stopping"; });
    log->flushNow(10s);

    EXPECT_EQ(linesOf(currentFile()).size(), 1u);
}

// The stored value must be an integer in range. The string "3", the boolean true and the
// floating-point 2.0 are refused rather than converted, and an absent key gives no level either.
TEST(PersistedMinimumLevel, OnlyIntegersZeroToThreeAreLevels) {
    platform::defaults::MemoryDefaults defaults;
    EXPECT_EQ(DiagnosticLog::persistedMinimumLevel(defaults), std::nullopt);
    const struct {
        platform::defaults::Value stored;
        std::optional<DiagnosticLevel> level;
    } cases[] = {
        {std::int64_t{3}, DiagnosticLevel::debug}, {std::int64_t{0}, DiagnosticLevel::error},
        {std::int64_t{1}, DiagnosticLevel::warn},  {std::int64_t{7}, std::nullopt},
        {std::int64_t{-1}, std::nullopt},          {std::string("3"), std::nullopt},
        {true, std::nullopt},                      {2.0, std::nullopt},
    };
    for (const auto& c : cases) {
        // Overwrites the same key, so a round sees its own value alone.
        defaults.set(DiagnosticLog::recordingDetailKey, c.stored);
        EXPECT_EQ(DiagnosticLog::persistedMinimumLevel(defaults), c.level);
    }
}

// Either part may be missing on its own, and the layout with parentheses stays the same.
TEST(BundleVersion, WritesUnknownForMissingParts) {
    using platform::bundle::FixedBundleInfo;
    EXPECT_EQ(DiagnosticLog::bundleVersion(FixedBundleInfo({.shortVersion = "1.4.2", .buildVersion = "87"})),
              "1.4.2 (87)");
    EXPECT_EQ(DiagnosticLog::bundleVersion(FixedBundleInfo({.shortVersion = "1.4.2"})), "1.4.2 (unknown)");
    EXPECT_EQ(DiagnosticLog::bundleVersion(FixedBundleInfo({})), "unknown (unknown)");
}

}  // namespace
}  // namespace brackenfold::shared
