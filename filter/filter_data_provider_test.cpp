// Start, rules loading, the three observers and the stop.

#include "filter/filter_data_provider.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <ctime>
#include <thread>

#include <filesystem>
#include <fstream>
#include <functional>

#include "filter/test_world.hpp"
#include "platform/paths/unique_fd.hpp"

namespace brackenfold::filter::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using platform::content_filter::StopReason;

// Drives a FilterWorld through start, rules changes, purges and stop, and judges each step by the
// exact lines it adds to the diagnostics log and by what becomes of offered flows. Many tests
// start the world, call newLines() to discard what the start logged, cause an event, let the
// dispatcher run until idle and compare the next newLines(). Where work has to be stuck, a
// dispatcher queue is suspended by name, such as the examination queue named here, and resumed
// later. World time is moved with advance(), while eventually() sleeps in real time because file
// times come from the system clock.
const std::string examinationThreads = FilterDataProvider::subsystem() + ".examine";

// True once `condition` holds, looking every 50 ms for at most 10 s.
bool eventually(const std::function<bool()>& condition) {
    for (int looked = 0; looked < 200; ++looked) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last look after the final sleep, so a condition that came true during it still counts.
    return condition();
}

// Each test gets a fresh fixture, so the world, its files and the count of lines read start anew.
class ProviderLifecycle : public ::testing::Test {
protected:
    // The lines written after those already read.
    std::vector<std::string> newLines() {
        const auto all = world.diagnostics();
        // The log may only have grown since the last call. Were it shorter than `seen`, the start
        // iterator would lie past the end, so a test that purges the log has to use
        // world.diagnostics() instead.
        std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
        seen = all.size();
        return fresh;
    }
    // Brings the rules on disk to the given state and runs the daemon's reaction to its end;
    // nullopt means no rules file at all. The writing branch posts nothing itself, as it relies on
    // writeRules() to announce the change, while the removing branch has to post the notification
    // by hand.
    void rulesChanged(std::optional<std::string> document) {
        const auto path = world.location().directory / "rules.json";
        if (document) {
            world.store.writeRules(*document);
        } else {
            std::filesystem::remove(path);
            // The rules exist twice, in the shared directory and in the app group container. Both
            // copies must go, or the daemon could still find a document.
            if (const auto& mirror = world.location().appGroupContainer) std::filesystem::remove(*mirror / "rules.json");
            world.center.post(shared::SharedStore::rulesChangedNotification());
        }
        world.dispatcher->runUntilIdle();
    }

    FilterWorld world;
    std::size_t seen = 0;
};

TEST_F(ProviderLifecycle, SaysOnceWhenThereAreNoRulesOnDisk) {
    world.start();
    EXPECT_THAT(newLines(), ElementsAre("info/ext-start: Filter service started, version 2.4.0 (118)",
                                        "info/rule: No user rules on disk, the default policy applies",
                                        "info/filter: Filtering active, every new flow is evaluated"));
    EXPECT_EQ(world.framework->appliedSettings()->defaultAction,
              platform::content_filter::FilterSettings::DefaultAction::filterData);

    // Nothing is there to remove, which std::filesystem::remove accepts without an error. The post
    // alone must not repeat the line already logged at the start.
    rulesChanged(std::nullopt);
    EXPECT_THAT(newLines(), IsEmpty());

    const std::string document = rulesDocument("SilentDeny");
    rulesChanged(document);
    EXPECT_THAT(newLines(), ElementsAre("info/rule: Rules loaded and accepted by the core, " +
                                        std::to_string(document.size()) + " bytes"));
    // The same line is due again here because rules were loaded in between: what silences a line
    // is an unchanged state, not that it was logged once before.
    rulesChanged(std::nullopt);
    EXPECT_THAT(newLines(), ElementsAre("info/rule: No user rules on disk, the default policy applies"));
}

TEST_F(ProviderLifecycle, ReimportsEveryChangeButReportsOnlyWhatIsNew) {
    const std::string allowAll = rulesDocument("SilentAllow");
    world.store.writeRules(allowAll);
    world.start();
    newLines();

    rulesChanged(allowAll);
    EXPECT_THAT(newLines(), IsEmpty());

    // Valid JSON that is still rejected as a rules document. Its default is the opposite of the
    // one in force, so a partly adopted document would show in the next flow's disposition.
    const std::string broken = R"({"default":"SilentDeny","rules":[{"action":"Deny"}]})";
    rulesChanged(broken);
    // The second import of the same broken document must add no line to either log.
    rulesChanged(broken);
    const std::string rulesPath = (world.location().directory / "rules.json").string();
    EXPECT_THAT(newLines(), ElementsAre("error/degraded: Rules file could not be parsed, the previous rule set stays in "
                                        "effect (" + std::to_string(broken.size()) + " bytes at " + rulesPath + ")"));
    EXPECT_THAT(world.unifiedLogLines(), ElementsAre("failed to import persisted rules"));

    // The previous rules, not the rejected default, still decide.
    const auto flow = world.offer({});
    EXPECT_EQ(world.dispositionOf(flow), Disposition::allowed);

    const std::string denyAll = rulesDocument("SilentDeny");
    rulesChanged(denyAll);
    EXPECT_THAT(newLines(), ElementsAre("info/rule: Rules loaded and accepted by the core, " +
                                        std::to_string(denyAll.size()) + " bytes"));
    EXPECT_EQ(world.dispositionOf(world.offer({})), Disposition::dropped);
    // New rules do not reach back: the flow allowed under the earlier rules stays allowed, while
    // the one offered after the change is dropped.
    EXPECT_EQ(world.dispositionOf(flow), Disposition::allowed);
}

// Once its times are old enough to tell any later change apart.
bool settled(const std::filesystem::path& path) {
    // Compares whole seconds and wants more than one between them: a file changed at second 100 is
    // settled from second 102 on. A failing stat counts as not settled and is tried again.
    return eventually([&] {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 && status.st_ctim.tv_sec + 1 < ::time(nullptr);
    });
}

TEST_F(ProviderLifecycle, APostThatFindsTheRulesFilesAsTheyWereReadsNeitherAgain) {
    // A member of the group posting in a loop would otherwise have a large
    // document read and parsed again and again.
    world.store.writeRules(rulesDocument("SilentDeny", denyRule("org.example.Agent")));
    const auto shared = world.location().directory / "rules.json";
    const auto mirror = *world.location().appGroupContainer / "rules.json";
    // Must come before the start, so that the daemon's first reading already sees files with
    // settled times.
    ASSERT_TRUE(settled(shared) && settled(mirror));
    world.start();
    newLines();

    // Created after the start, so the daemon's first reading of the files is not counted.
    // Non-blocking, because the read below expects to find nothing and would otherwise hang.
    const platform::paths::UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    // Looking at a file's times or size with stat raises neither of these events; opening or
    // reading it does.
    ASSERT_GE(::inotify_add_watch(watch.get(), shared.c_str(), IN_OPEN | IN_ACCESS), 0);
    ASSERT_GE(::inotify_add_watch(watch.get(), mirror.c_str(), IN_OPEN | IN_ACCESS), 0);
    for (int post = 0; post < 3; ++post) {
        // Posted directly rather than through writeRules(), which would touch the files and make a
        // new reading legitimate. Running until idle after each post has every one handled by
        // itself.
        world.center.post(shared::SharedStore::rulesChangedNotification());
        world.dispatcher->runUntilIdle();
    }
    std::array<char, 4096> events{};
    // With no event queued, a non-blocking inotify read returns -1. A single open or read of
    // either file would give a positive size.
    EXPECT_LT(::read(watch.get(), events.data(), events.size()), 0) << "an unchanged rules file was read again";
    EXPECT_THAT(newLines(), IsEmpty());

    // A change is read at once, however young the file.
    const std::string allowAll = rulesDocument("SilentAllow");
    rulesChanged(allowAll);
    EXPECT_THAT(newLines(), ElementsAre("info/rule: Rules loaded and accepted by the core, " +
                                        std::to_string(allowAll.size()) + " bytes"));
}

TEST_F(ProviderLifecycle, SettingsThatCannotBeAppliedFailTheStart) {
    // Has to be set before the start, which is when the settings are applied.
    world.framework->failNextSettings({.localizedDescription = "the netfilter queue is taken"});
    world.start();

    ASSERT_TRUE(world.framework->startCompleted());
    EXPECT_EQ(world.framework->startError()->localizedDescription, "the netfilter queue is taken");
    EXPECT_THAT(world.diagnostics(),
                Contains("error/activation: Filter settings could not be applied: the netfilter queue is taken"));
    EXPECT_THAT(world.unifiedLogLines(), Contains("apply settings failed: the netfilter queue is taken"));
}

TEST_F(ProviderLifecycle, NamesTheStopReason) {
    world.start();
    newLines();
    // A value without a name of its own: the unified log gives the bare number, the diagnostics
    // log a wording with the number in brackets.
    world.stop(static_cast<StopReason>(42));
    EXPECT_THAT(world.unifiedLogLines(), Contains("filter stopped (reason 42)"));
    EXPECT_THAT(newLines(),
                ElementsAre("info/ext-stop: Filter service stopping, version 2.4.0 (118), reason unrecognized (42)"));
}

TEST_F(ProviderLifecycle, StopLetsEveryPausedFlowGoOn) {
    world.addProcess(700, "org.example.Updater");
    world.start();
    world.dispatcher->suspend(examinationThreads);
    const auto first = world.offer({.pid = 700});
    const auto second = world.offer({.pid = 700});
    // Unlike 700, process 701 was never registered with the world; its flow is paused and released
    // all the same.
    const auto third = world.offer({.pid = 701});
    newLines();

    world.stop(StopReason::userInitiated);

    for (const auto& uuid : {first, second, third}) EXPECT_EQ(world.dispositionOf(uuid), Disposition::allowed);
    EXPECT_THAT(newLines(), ElementsAre("info/ext-stop: Filter service stopping, version 2.4.0 (118), reason user "
                                        "turned filtering off",
                                        "warn/failsafe: 3 paused flows were force-allowed during shutdown"));
    // Neither the failsafes nor the late examinations resume them again.
    world.dispatcher->resume(examinationThreads);
    // Goes beyond the 3 s after which a paused flow is held back, so both late sources, timers and
    // examinations, have had their chance to resume a flow twice.
    world.advance(5s);
    EXPECT_EQ(world.framework->misplacedResumes(), 0);
}

TEST_F(ProviderLifecycle, StopRecordsTheFlowsRetiredSinceTheLastTick) {
    world.addProcess(412, "org.example.Mail");
    world.start();
    world.advance(2s);  // the first tick: nothing retired yet
    std::vector<FlowUuid> flows;
    for (int i = 0; i < 300; ++i) flows.push_back(world.offer({.pid = 412, .hostname = "imap.example.org"}));
    // Closed well before the next tick, and the daemon is stopped before it.
    world.advance(1s);
    // The closes arrive at 3 s, between the ticks at 2 s and 4 s, so no tick can carry them to
    // history.
    for (const auto& uuid : flows) world.framework->reportClosed(uuid, 2000, 300);
    world.dispatcher->runUntilIdle();
    // Shows that the closes alone write no row, so the 300 rows found below come from the stop.
    ASSERT_THAT(world.historyRows(), IsEmpty());

    world.stop(StopReason::configurationDisabled);
    EXPECT_EQ(world.historyRows().size(), 300u);
}

TEST_F(ProviderLifecycle, ARulesFileThatIsRefusedUnreadSaysSoAndKeepsTheRules) {
    const std::string denyAll = rulesDocument("SilentDeny");
    world.store.writeRules(denyAll);
    world.start();
    newLines();
    // As for the daemons, which have no private copy to fall back on.
    std::filesystem::remove(*world.location().appGroupContainer / "rules.json");
    const auto rulesPath = world.location().directory / "rules.json";
    // A valid document with the opposite default: if the link were followed, flows would be
    // allowed instead of dropped.
    const auto elsewhere = world.location().directory / "elsewhere.json";
    {
        std::ofstream(elsewhere) << rulesDocument("SilentAllow");
    }

    struct Case {
        const char* what;
        std::function<void()> plant;
        std::string because;
    };
    const Case cases[] = {
        {"a link", [&] { std::filesystem::create_symlink(elsewhere, rulesPath); }, "it is a link"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(rulesPath.c_str(), 0660), 0); }, "it is not a regular file"},
        {"a directory", [&] { std::filesystem::create_directory(rulesPath); }, "it is not a regular file"},
        {"too large",
         [&] {
             std::ofstream(rulesPath) << denyAll;
             // One byte above the limit, the smallest size that is refused. Resizing extends the
             // file without the test writing all that data.
             std::filesystem::resize_file(rulesPath, platform::paths::maximumReadBytes + 1);
         },
         "it is larger than 64 MiB"},
        {"not UTF-8", [&] { std::ofstream(rulesPath) << "{\"default\":\"\xff\"}"; },
         "it is not UTF-8 text or could not be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears whatever the path holds, file or directory. A link is removed itself, not
        // followed, so elsewhere.json stays.
        std::filesystem::remove_all(rulesPath);
        c.plant();
        world.center.post(shared::SharedStore::rulesChangedNotification());
        world.dispatcher->runUntilIdle();
        // A second post over the same refused file must not log the refusal again.
        world.center.post(shared::SharedStore::rulesChangedNotification());
        world.dispatcher->runUntilIdle();
        EXPECT_THAT(newLines(), ElementsAre("error/degraded: Rules file " + rulesPath.string() + " was refused because " +
                                            c.because + ", the previous rule set stays in effect"));
        // The rules read before still decide.
        EXPECT_EQ(world.dispositionOf(world.offer({})), Disposition::dropped);

        // Gone for good: that is a different thing to say.
        std::filesystem::remove_all(rulesPath);
        // Reporting the removal also ends the refused state. The FIFO and the directory give the
        // same refusal text, and the second is logged only because this step lies between them.
        world.center.post(shared::SharedStore::rulesChangedNotification());
        world.dispatcher->runUntilIdle();
        EXPECT_THAT(newLines(), ElementsAre("info/rule: No user rules on disk, the default policy applies"));
    }
}

TEST_F(ProviderLifecycle, AfterTheStopTheNotificationsReachNothing) {
    world.start();
    world.stop(StopReason::configurationDisabled);
    newLines();

    // Before the stop, both this write and the history clearing below would have logged a line, so
    // silence shows that neither was acted on.
    world.store.writeRules(rulesDocument("SilentDeny"));
    world.center.post(shared::SharedStore::historyClearNotification());
    world.dispatcher->runUntilIdle();
    EXPECT_THAT(newLines(), IsEmpty());
}

TEST_F(ProviderLifecycle, AStopGoesBeforeAReloadStillWaiting) {
    world.start();
    newLines();
    // A storm of posts has the reload wait wherever it runs.
    world.dispatcher->suspend("main");
    // With this queue and the main one suspended, the reloads are still outstanding when the stop
    // is asked for.
    world.dispatcher->suspend(FilterDataProvider::subsystem() + ".rules");
    world.store.writeRules(rulesDocument("SilentDeny"));
    for (int i = 0; i < 1000; ++i) world.center.post(shared::SharedStore::rulesChangedNotification());
    world.stop(StopReason::configurationDisabled);
    EXPECT_TRUE(world.framework->stopCompleted()) << "the stop waited for the reloads";

    world.dispatcher->resume("main");
    world.dispatcher->resume(FilterDataProvider::subsystem() + ".rules");
    world.dispatcher->runUntilIdle();
    // The prefix covers a successful load as well as the line about missing rules. Other lines,
    // such as the stop's own, may appear.
    for (const auto& line : newLines()) EXPECT_FALSE(line.starts_with("info/rule:")) << line;
}

TEST_F(ProviderLifecycle, APurgeDeletesTheDaemonsLogFiles) {
    world.start();
    world.diagnostics();
    // Without this check the file's absence at the end would prove nothing.
    ASSERT_TRUE(std::filesystem::exists(world.diag->currentPath()));

    world.center.post(shared::DiagnosticLog::purgeNotificationName());
    world.dispatcher->runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(world.diag->currentPath()));
}

}  // namespace
}  // namespace brackenfold::filter::testing
