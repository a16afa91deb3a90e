/*
 * Checks that a watch follows the opened directory by swapping its name for a link before the
 * watch is added, then reading which file names inotify reports.
 */
#include "platform/notify/verified_watch.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/paths/temporary_location.hpp"

namespace brackenfold::platform::notify {
namespace {

namespace fs = std::filesystem;

// The names of the events waiting on `inotify`, without waiting for more.
std::vector<std::string> pendingNames(int inotify) {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[4096];
    pollfd ready{inotify, POLLIN, 0};
    // A zero timeout makes this a check rather than a wait: the loop ends once the queue is empty.
    while (::poll(&ready, 1, 0) == 1) {
        const ssize_t length = ::read(inotify, buffer, sizeof buffer);
        if (length <= 0) break;
        for (ssize_t offset = 0; offset < length;) {
            inotify_event event{};
            std::memcpy(&event, buffer + offset, sizeof event);
            // The name is padded with NULs, so it is read as a C string; an event about the
            // watched directory itself has `len` 0 and no name.
            if (event.len > 0) names.emplace_back(buffer + offset + static_cast<ssize_t>(sizeof event));
            // `len` includes the padding: "opened" takes 7 bytes with its NUL, is padded to 16,
            // and with the 16-byte header moves the offset by 32.
            offset += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
    return names;
}

// Once opened, the directory is what is watched, whatever its name leads to
// by the time the watch is added.
TEST(VerifiedWatch, WatchesTheOpenedDirectoryNotWhatItsNameNowLeadsTo) {
    paths::TemporaryLocation temporary;
    const fs::path named = temporary.root() / "notifications";
    const fs::path victim = temporary.root() / "victim";
    fs::create_directory(named);
    fs::create_directory(victim);
    const auto directory = paths::Directory::open(named);
    ASSERT_TRUE(directory);
    // After these two steps the old name leads to `victim`, while the descriptor still refers to
    // the directory now called "moved".
    fs::rename(named, temporary.root() / "moved");
    fs::create_symlink(victim, named);
    const paths::UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(inotify);

    ASSERT_GE(addVerifiedWatch(inotify.get(), *directory, IN_CLOSE_WRITE), 0);
    // Each temporary stream closes at the end of its statement, so its close event is queued
    // before the names are read.
    std::ofstream(victim / "through-link") << "";
    std::ofstream(temporary.root() / "moved" / "opened") << "";

    EXPECT_EQ(pendingNames(inotify.get()), std::vector<std::string>{"opened"});
}

}  // namespace
}  // namespace brackenfold::platform::notify
