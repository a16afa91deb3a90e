/*
 * Checks how ProcResolver picks a name and when it asks for a path again. ScriptedPaths answers
 * from a table the test fills and counts its lookups, so the cache is observed through that count.
 */
#include "core/capture/proc_resolver.hpp"

#include <gtest/gtest.h>

#include "core/capture/testing/engine_harness.hpp"

namespace nerit::capture {
namespace {

using testing::ScriptedPaths;

class Resolver : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedPaths> paths = std::make_shared<ScriptedPaths>();
    ProcResolver resolver{paths};
};

TEST_F(Resolver, NamesByTheExecutableWhateverTheHeaderSays) {
    paths->paths[7] = "/usr/lib/thunderbird/thunderbird";
    const CachedProc& process = resolver.resolve(7, "Mail");
    EXPECT_EQ(process.name, "thunderbird");
    EXPECT_EQ(process.path, "/usr/lib/thunderbird/thunderbird");
    EXPECT_EQ(process.comm, "Mail");
}

TEST_F(Resolver, FallsBackToTheHeaderNameThenTheId) {
    // A path ending in a slash has no last part to use as a name, yet the path itself is still
    // valid and kept.
    paths->paths[1] = "/usr/bin/";
    paths->paths[2] = "";
    paths->paths[3] = "/usr/bin/bad\xFF";
    // The slash and 4096 letters make 4097 bytes, one more than the longest path accepted.
    paths->paths[4] = "/" + std::string(4096, 'a');
    paths->paths[5] = "relative";
    EXPECT_EQ(resolver.resolve(1, "hint").name, "hint");
    EXPECT_EQ(resolver.resolve(1, "hint").path, "/usr/bin/");
    EXPECT_EQ(resolver.resolve(2, "hint").name, "hint");
    EXPECT_FALSE(resolver.resolve(2, "hint").path);
    EXPECT_FALSE(resolver.resolve(3, "hint").path);
    EXPECT_FALSE(resolver.resolve(4, "").path);
    EXPECT_EQ(resolver.resolve(4, "").name, "pid 4");
    EXPECT_EQ(resolver.resolve(5, "").name, "relative");
    EXPECT_EQ(resolver.resolve(99, "").name, "pid 99");
}

TEST_F(Resolver, AsksAgainOnlyWhenTheNameChanges) {
    paths->paths[7] = "/usr/bin/bash";
    resolver.resolve(7, "bash");
    resolver.resolve(7, "bash");
    EXPECT_EQ(paths->lookups, 1);
    // The same id now runs another program.
    paths->paths[7] = "/usr/bin/python3.11";
    EXPECT_EQ(resolver.resolve(7, "python3").name, "python3.11");
    EXPECT_EQ(paths->lookups, 2);
}

TEST_F(Resolver, EmptiesTheCacheWhenFull) {
    // Ids 1 to 8192 fill the cache exactly, so the next call for id 1 is still answered from it.
    for (std::int32_t pid = 1; pid <= static_cast<std::int32_t>(ProcResolver::capacity); ++pid) resolver.resolve(pid, "p");
    resolver.resolve(1, "p");
    EXPECT_EQ(paths->lookups, static_cast<int>(ProcResolver::capacity));
    // A cached id is replaced in place; a new one empties the cache first.
    resolver.resolve(1, "q");
    resolver.resolve(2, "p");
    // The one extra lookup is for id 1 under its new name; id 2 is still cached, which shows that
    // nothing was emptied.
    EXPECT_EQ(paths->lookups, static_cast<int>(ProcResolver::capacity) + 1);
    resolver.resolve(100000, "p");
    resolver.resolve(2, "p");
    // Id 100000 costs one lookup and empties the full cache, so id 2 has to be looked up again:
    // two more than before.
    EXPECT_EQ(paths->lookups, static_cast<int>(ProcResolver::capacity) + 3);
}

}  // namespace
}  // namespace nerit::capture
