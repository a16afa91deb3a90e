/*
 * Checks the path from flows.json and sni-names.json to a published snapshot in two layers:
 * decodeSniNames and readLiveFiles on their own, then a FlowFeed reading the same kind of
 * directory. The feed tests run on a manual dispatcher whose time moves through advance, so reads
 * and signals can be counted exactly without waiting. Bad input is judged by the empty result it
 * leaves, because the readers report no error.
 */
#include "app/services/live/flow_feed.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/services/live/feed_files.hpp"
#include "app/services/live/live_test_support.hpp"
#include "namer/names_file.hpp"
#include "platform/dispatch/manual_dispatcher.hpp"
#include "platform/notify/simulated_center.hpp"
#include "platform/paths/temporary_location.hpp"

namespace brackenfold::app {
namespace {

using namespace std::chrono_literals;
using testing::flow;

// A complete, valid list of one flow that has no host, so any host seen in a snapshot must have
// come from sni-names.json through 203.0.113.7.
constexpr std::string_view oneFlow =
    R"([{"id":1,"processName":"curl","pid":9,"ip":"203.0.113.7","port":443,"proto":"tcp",)"
    R"("bytesOut":1,"bytesIn":2,"lastSeenMs":1000,"state":"allowed"}])";

TEST(SniNames, DecodeOnlyAnObjectOfTexts) {
    EXPECT_EQ(decodeSniNames(R"({"203.0.113.7":"a.example","2001:db8::1":"b.example"})"),
              (SniNames{{"203.0.113.7", "a.example"}, {"2001:db8::1", "b.example"}}));
    EXPECT_EQ(decodeSniNames("{}"), SniNames{});

    struct Case {
        const char* what;
        std::string document;
    };
    const Case unreadable[] = {
        {"empty file", ""},
        {"an array", R"(["a.example"])"},
        {"one value not text", R"({"203.0.113.7":"a.example","198.51.100.1":7})"},
        {"a null value", R"({"203.0.113.7":null})"},
        {"truncated", R"({"203.0.113.7":"a.exa)"},
        {"invalid UTF-8", "{\"203.0.113.7\":\"a\xff.example\"}"},
    };
    for (const auto& c : unreadable) EXPECT_TRUE(decodeSniNames(c.document).empty()) << c.what;
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// TemporaryLocation and sees no files from another.
class FeedFiles : public ::testing::Test {
protected:
    // An output stream does not create missing folders, so the directory has to exist before the
    // first write.
    FeedFiles() { std::filesystem::create_directories(directory()); }

    const std::filesystem::path& directory() const { return temporary_.location().directory; }

    // Replaces the whole file. The stream is a temporary that closes at the end of the statement,
    // so the content can be read back as soon as this returns; binary mode keeps the deliberately
    // broken bytes as given.
    void write(std::string_view name, std::string_view content) {
        std::ofstream(directory() / name, std::ios::binary | std::ios::trunc) << content;
    }

private:
    platform::paths::TemporaryLocation temporary_;
};

TEST_F(FeedFiles, MissingFilesReadAsAnEmptySnapshot) {
    const LiveSnapshot snapshot = readLiveFiles(directory());
    EXPECT_TRUE(snapshot.flows.empty());
    EXPECT_EQ(snapshot.contentFingerprint, LiveSnapshot().contentFingerprint);
    EXPECT_FALSE(snapshot.isFresh());
    // Here the directory itself is missing, not just the files in it.
    EXPECT_TRUE(readLiveFiles(directory() / "absent").flows.empty());
}

TEST_F(FeedFiles, OneBadRecordEmptiesTheWholeList) {
    struct Case {
        const char* what;
        std::string document;
    };
    // The first record lacks only "state", and in the last a lead byte 0xC3 is followed by a plain
    // "r", which is not valid UTF-8.
    const Case unreadable[] = {
        {"missing required key", R"([{"id":1,"processName":"curl","pid":9,"ip":"203.0.113.7","port":443,)"
                                 R"("proto":"tcp","bytesOut":1,"bytesIn":2,"lastSeenMs":1000}])"},
        {"partial write", std::string(oneFlow.substr(0, oneFlow.size() / 2))},
        {"an object, not a list", "{}"},
        {"invalid UTF-8",
         "[{\"id\":1,\"processName\":\"cu\xc3rl\",\"pid\":9,\"ip\":\"203.0.113.7\",\"port\":443,"
         "\"proto\":\"tcp\",\"bytesOut\":1,\"bytesIn\":2,\"lastSeenMs\":1000,\"state\":\"allowed\"}]"},
    };
    for (const auto& c : unreadable) {
        write("flows.json", c.document);
        EXPECT_TRUE(readLiveFiles(directory()).flows.empty()) << c.what;
    }
}

TEST_F(FeedFiles, NamesFromTheHelperFillHostlessFlows) {
    write("flows.json", oneFlow);
    write("sni-names.json", R"({"203.0.113.7":"learned.example"})");
    const LiveSnapshot snapshot = readLiveFiles(directory());
    ASSERT_EQ(snapshot.flows.size(), 1u);
    EXPECT_EQ(snapshot.flows[0].host, "learned.example");
    // The flow's id is recorded as well, so a learned name can be told from a host the flow
    // brought itself.
    EXPECT_TRUE(snapshot.sniResolvedFlowIDs.contains(1));

    // A list in place of a text makes the names file unreadable, but the two files fail
    // separately: the flow stays and only its name is gone.
    write("sni-names.json", R"({"203.0.113.7":["learned.example"]})");
    const LiveSnapshot unnamed = readLiveFiles(directory());
    ASSERT_EQ(unnamed.flows.size(), 1u);
    EXPECT_EQ(unnamed.flows[0].host, std::nullopt);
}

// Joins the writing and the reading side: the names file comes from the namer's own code instead
// of a literal, so a difference in file name or format between the two would show here.
TEST_F(FeedFiles, ANameTheNamingHelperLearnedNamesAFlowKnownOnlyByAddress) {
    write("flows.json", oneFlow);
    platform::notify::SimulatedCenter center;
    const shared::SharedStore store(
        {.directory = directory(), .groupName = platform::paths::effectiveGroupName(), .appGroupContainer = {}}, center);
    const namer::NamesFile file(store);
    // The table saves through this callback. The test asks for no save, so observe_flow alone has
    // to bring the name to disk before the read below.
    namer::NameTable table(std::make_shared<nerit::capture::ManualMonotonicClock>(),
                           [&](const namer::NameEntries& entries) { return file.write(entries); });
    table.observe_flow(nerit::flow::Flow::create(
        nerit::flow::FlowId{1}, {}, {.host = "learned.example", .ip = *nerit::flow::IpAddress::parse("203.0.113.7")},
        nerit::flow::Proto::Tcp, nerit::flow::Direction::Outbound, nerit::flow::from_unix_ms(1000)));

    const LiveSnapshot snapshot = readLiveFiles(directory());
    ASSERT_EQ(snapshot.flows.size(), 1u);
    EXPECT_EQ(snapshot.flows[0].host, "learned.example");
    EXPECT_TRUE(snapshot.sniResolvedFlowIDs.contains(1));
}

// The link's target holds a valid flow, so the empty result can only mean that the link was
// refused, not that its content was unreadable.
TEST_F(FeedFiles, ALinkPlantedAsTheFileIsNotFollowed) {
    const auto elsewhere = directory().parent_path() / "elsewhere.json";
    std::ofstream(elsewhere) << oneFlow;
    std::filesystem::create_symlink(elsewhere, directory() / "flows.json");
    EXPECT_TRUE(readLiveFiles(directory()).flows.empty());
}

class FlowFeedTest : public FeedFiles {
protected:
    // Declared before dispatcher_, whose initializer uses it; members are initialized in order of
    // declaration.
    std::shared_ptr<nerit::flow::ManualClock> clock_ =
        std::make_shared<nerit::flow::ManualClock>(nerit::flow::Instant(std::chrono::milliseconds(1'000'000)));
    std::shared_ptr<platform::dispatch::ManualDispatcher> dispatcher_ =
        std::make_shared<platform::dispatch::ManualDispatcher>(clock_);
};

TEST_F(FlowFeedTest, ReadsAtOnceThenEveryTwoSecondsAndAlwaysPublishes) {
    write("flows.json", oneFlow);
    int reads = 0;
    // Wraps the real reader only to count its calls; the feed still gets what is in the files.
    FlowFeed feed(
        [&, inner = FlowFeed::filesIn(directory())] {
            ++reads;
            return inner();
        },
        dispatcher_);
    // No time has passed yet, so this one read happened inside the constructor.
    EXPECT_EQ(reads, 1);
    ASSERT_EQ(feed.snapshot()->flows.size(), 1u);
    EXPECT_EQ(feed.flowCount(), 1);

    int published = 0;
    QObject::connect(&feed, &FlowFeed::snapshotChanged, [&] { ++published; });
    // Holding the first snapshot keeps its address in use, so the pointer comparison below cannot
    // be misled by a new snapshot at the same place.
    const auto first = feed.snapshot();

    // 1999 ms is one short of the interval and the next step completes it, which pins the period
    // to exactly 2 s.
    dispatcher_->advance(1999ms);
    EXPECT_EQ(published, 0);
    dispatcher_->advance(1ms);
    EXPECT_EQ(published, 1);
    // Unchanged files: a new snapshot all the same, with equal fingerprints.
    EXPECT_NE(feed.snapshot(), first);
    EXPECT_EQ(feed.snapshot()->contentFingerprint, first->contentFingerprint);

    // A malformed file is published like any other read: the earlier flow disappears instead of
    // being kept.
    write("flows.json", "[");
    dispatcher_->advance(2s);
    EXPECT_EQ(published, 2);
    EXPECT_TRUE(feed.snapshot()->flows.empty());

    write("flows.json", oneFlow);
    // Four seconds hold two polls, so the signals go from 2 to 4, and the reads come to 5 with the
    // one at construction.
    dispatcher_->advance(4s);
    EXPECT_EQ(published, 4);
    EXPECT_EQ(feed.flowCount(), 1);
    EXPECT_EQ(reads, 5);
}

TEST_F(FlowFeedTest, ReadsRunOffTheMainQueueAndPublishOnIt) {
    FlowFeed feed(FlowFeed::filesIn(directory()), dispatcher_);
    int published = 0;
    QObject::connect(&feed, &FlowFeed::snapshotChanged, [&] { ++published; });
    // With the main queue held back, a due poll can do its reading but not its publishing, so no
    // signal may arrive until the queue resumes.
    dispatcher_->suspend("main");
    dispatcher_->advance(2s);
    EXPECT_EQ(published, 0);
    dispatcher_->resume("main");
    dispatcher_->runUntilIdle();
    EXPECT_EQ(published, 1);
}

TEST_F(FlowFeedTest, AReadFinishingAfterTheFeedIsGonePublishesNothing) {
    int reads = 0;
    {
        FlowFeed feed(
            [&] {
                ++reads;
                return LiveSnapshot();
            },
            dispatcher_);
        // Leaves the second read's result waiting for the main queue while the feed is destroyed
        // at the end of this block.
        dispatcher_->suspend("main");
        dispatcher_->advance(2s);
        EXPECT_EQ(reads, 2);
    }
    dispatcher_->resume("main");
    dispatcher_->runUntilIdle();
    // Ten seconds would bring five more polls if polling outlived the feed; the count has to stay
    // at 2.
    dispatcher_->advance(10s);
    EXPECT_EQ(reads, 2);
}

}  // namespace
}  // namespace brackenfold::app
