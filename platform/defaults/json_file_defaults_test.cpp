/*
 * Exercises the file-backed settings mostly by writing with one object and reading with a fresh
 * one, so that the values must have passed through the file. Damaged content and an unwritable
 * place are set up with plain file streams. The last test checks the in-memory variant for the
 * same separation of kinds.
 */
#include "platform/defaults/json_file_defaults.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/defaults/memory_defaults.hpp"
#include "platform/paths/temporary_location.hpp"

namespace brackenfold::platform::defaults {
namespace {

namespace fs = std::filesystem;

class JsonFileDefaultsTest : public ::testing::Test {
protected:
    paths::TemporaryLocation temporary_;
    // The fixture creates neither config nor brackenfold, so a first save has to make them.
    // temporary_ is declared before this because its root is used here.
    fs::path file_ = temporary_.root() / "config" / "brackenfold" / "defaults.json";
};

TEST_F(JsonFileDefaultsTest, KindsSurviveAReload) {
    // The 589 milliseconds at the end would be lost if dates were kept in whole seconds.
    const Date date{std::chrono::milliseconds(1'741'944'413'589)};
    {
        JsonFileDefaults defaults(file_);
        defaults.set("diagnostics.recordingDetail", std::int64_t{3});
        defaults.set("number.as.text", std::string("3"));
        defaults.set("siteBlockingEnabled", true);
        defaults.set("silentMode.observingSince", date);
        defaults.set("ratio", 0.5);
    }
    // A second object on the same path has only the file to read from.
    const JsonFileDefaults reloaded(file_);

    EXPECT_EQ(reloaded.integer("diagnostics.recordingDetail"), 3);
    // The key holds the integer 3 and the one below the text 3; each must be absent when asked for
    // as the other kind.
    EXPECT_EQ(reloaded.text("diagnostics.recordingDetail"), std::nullopt);
    EXPECT_EQ(reloaded.text("number.as.text"), "3");
    EXPECT_EQ(reloaded.integer("number.as.text"), std::nullopt);
    EXPECT_EQ(reloaded.boolean("siteBlockingEnabled"), true);
    EXPECT_EQ(reloaded.integer("siteBlockingEnabled"), std::nullopt);
    EXPECT_EQ(reloaded.date("silentMode.observingSince"), date);
    EXPECT_EQ(reloaded.real("ratio"), 0.5);
    EXPECT_EQ(reloaded.value("missing"), std::nullopt);
}

TEST_F(JsonFileDefaultsTest, RemovedKeysStayRemovedAndTheFileIsPrivate) {
    {
        JsonFileDefaults defaults(file_);
        defaults.set("a", std::int64_t{1});
        defaults.set("b", std::int64_t{2});
        defaults.remove("a");
    }
    EXPECT_EQ(JsonFileDefaults(file_).value("a"), std::nullopt);
    EXPECT_EQ(JsonFileDefaults(file_).integer("b"), 2);

    struct stat status {};
    ASSERT_EQ(::stat(file_.c_str(), &status), 0);
    // The mask drops the file-type bits that st_mode also carries. The comparison is exact, so a
    // permission for group or others fails it.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(JsonFileDefaultsTest, DamagedFilesAndEntriesReadAsAbsent) {
    fs::create_directories(file_.parent_path());
    {
        // Each bad entry fails a different check: untagged is no object, twoKinds has two members,
        // wrongKind holds a string under integer, and huge is above INT64_MAX. The temporary
        // stream closes at the end of the statement, so the text is in the file before it is read.
        std::ofstream(file_) << R"({"good": {"integer": 7}, "untagged": 7, "twoKinds": {"integer": 1, "text": "x"},
                                   "wrongKind": {"integer": "7"}, "huge": {"integer": 18446744073709551615}})";
    }
    const JsonFileDefaults defaults(file_);
    EXPECT_EQ(defaults.integer("good"), 7);
    for (const char* key : {"untagged", "twoKinds", "wrongKind", "huge"}) {
        EXPECT_EQ(defaults.value(key), std::nullopt) << key;
    }

    { std::ofstream(file_) << "{ not json"; }
    // Opening the stream again truncated the file, so the good entry is gone as well, and the
    // malformed text reads as no keys at all.
    EXPECT_EQ(JsonFileDefaults(file_).value("good"), std::nullopt);
}

TEST_F(JsonFileDefaultsTest, ASaveThatCannotBeWrittenSaysSoAndHoldsForThisRun) {
    JsonFileDefaults defaults(file_);
    EXPECT_EQ(defaults.set("a", std::int64_t{1}), SaveOutcome::saved);

    // The configuration directory's place is taken by a file: nothing can be written below it.
    const fs::path blocked = temporary_.root() / "blocked";
    { std::ofstream(blocked) << "not a directory"; }
    // Constructing it succeeds even so: a file that cannot be read just means starting without
    // keys.
    JsonFileDefaults unwritable(blocked / "brackenfold" / "defaults.json");
    EXPECT_EQ(unwritable.set("a", std::int64_t{2}), SaveOutcome::notSaved);
    // The read is answered from memory, which took the change before the save was tried.
    EXPECT_EQ(unwritable.integer("a"), 2);
}

TEST(MemoryDefaults, KeepsKindsApart) {
    MemoryDefaults defaults;
    defaults.set("k", std::string("3"));
    EXPECT_EQ(defaults.integer("k"), std::nullopt);
    // Setting a key again replaces its kind along with its value.
    defaults.set("k", std::int64_t{3});
    EXPECT_EQ(defaults.integer("k"), 3);
    defaults.remove("k");
    EXPECT_EQ(defaults.value("k"), std::nullopt);
}

}  // namespace
}  // namespace brackenfold::platform::defaults
