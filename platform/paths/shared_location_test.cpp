/*
 * Checks how SharedLocation::system() turns the environment into a shared directory, a group name
 * and a mirror path. The tests set the variable they are about through a ScopedVariable, which
 * puts the old value back at the end of its block, so one case does not leak into the next.
 */
#include "platform/paths/shared_location.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace brackenfold::platform::paths {
namespace {

// Sets an environment variable for one test and restores it afterwards.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        // The old text is copied before setenv or unsetenv runs, because the pointer from getenv
        // may not survive them. A variable that was unset leaves old_ empty, and the destructor
        // then unsets it again.
        if (const char* old = ::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Just the pointer is kept, so the name must outlive this object, as the string literals used
    // here do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SharedLocation, DefaultsToTheSystemDirectoryAndGroup) {
    const ScopedVariable unset("BRACKENFOLD_SHARED_DIR", nullptr);
    const auto location = SharedLocation::system();
    EXPECT_EQ(location.directory, "/var/lib/brackenfold");
    EXPECT_EQ(location.groupName, "brackenfold");
}

TEST(SharedLocation, TheVariableMovesTheDirectoryOnlyToAnAbsolutePath) {
    {
        const ScopedVariable moved("BRACKENFOLD_SHARED_DIR", "/tmp/elsewhere");
        EXPECT_EQ(SharedLocation::system().directory, "/tmp/elsewhere");
    }
    {
        const ScopedVariable relative("BRACKENFOLD_SHARED_DIR", "relative/dir");
        EXPECT_EQ(SharedLocation::system().directory, "/var/lib/brackenfold");
    }
}

TEST(SharedLocation, RootHasNoMirrorDirectory) {
    const ScopedVariable data("XDG_DATA_HOME", "/home/someone/.data");
    const auto mirror = SharedLocation::system().appGroupContainer;
    // The expected value depends on the account running the test: root gets no mirror even though
    // XDG_DATA_HOME is set.
    if (::geteuid() == 0) {
        EXPECT_EQ(mirror, std::nullopt);
    } else {
        EXPECT_EQ(mirror, std::filesystem::path("/home/someone/.data/brackenfold"));
    }
}

}  // namespace
}  // namespace brackenfold::platform::paths
