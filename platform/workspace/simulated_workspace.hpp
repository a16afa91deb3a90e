#pragma once

// A workspace of the test's making: applications and icon files from
// tables, a count of the lookups made, and a gate that holds lookups so a
// test can act while one is in progress.

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>

#include "platform/workspace/workspace.hpp"

namespace brackenfold::platform::workspace {

class SimulatedWorkspace final : public Workspace {
public:
    void install(std::string identity, InstalledApplication application);
    void addIcon(std::string icon, std::filesystem::path file);
    // The file a package identifier's program was installed under.
    void installProgram(std::string identity, std::string fileName);

    // Lookups wait from now on until the gate opens again.
    void closeGate();
    void openGate();
    // Blocks until `count` application lookups in all have begun.
    void waitForLookups(std::size_t count);
    std::size_t lookups(std::string_view identity) const;
    std::size_t lookups() const;

    // Workspace
    std::optional<InstalledApplication> applicationFor(std::string_view identity) const override;
    std::optional<std::filesystem::path> iconFile(std::string_view icon, int pixels) const override;
    std::optional<std::string> programFileName(std::string_view identity) const override;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool gateOpen_ = true;
    std::map<std::string, InstalledApplication, std::less<>> applications_;
    std::map<std::string, std::filesystem::path, std::less<>> icons_;
    std::map<std::string, std::string, std::less<>> programs_;
    mutable std::map<std::string, std::size_t, std::less<>> lookups_;
    mutable std::size_t totalLookups_ = 0;
};

}  // namespace brackenfold::platform::workspace
