/*
 * Gives tests small helpers for reading, writing and inspecting files, and a world object that
 * ties a temporary location to one manual clock. Logs made through the world share its location,
 * dispatcher and clock, so a test can compare their times with now().
 */
#pragma once

// Test fixtures shared by the tests of the shared storage.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/flow/clock.hpp"
#include "platform/dispatch/manual_dispatcher.hpp"
#include "platform/notify/simulated_center.hpp"
#include "platform/paths/temporary_location.hpp"
#include "shared/diagnostic_log.hpp"

namespace brackenfold::shared::testing {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so this does not tell missing from empty.
inline std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Replaces earlier content. The temporary stream closes at the end of the statement, so a read
// that follows sees the data.
inline void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Uses lstat, so a symbolic link reports its own mode, not its target's. The mask drops the file
// type bits; 0 also stands for a failed lookup.
inline mode_t modeOf(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

// A final newline adds no empty entry, but blank lines within the text are kept.
inline std::vector<std::string> linesOf(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(contentOf(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A temporary shared location with virtual time: the manual dispatcher and
// the log's timestamps run on one manual clock.
class SharedWorld {
public:
    SharedWorld() = default;

    const platform::paths::SharedLocation& location() const { return temporary.location(); }
    const fs::path& directory() const { return temporary.location().directory; }

    std::shared_ptr<DiagnosticLog> makeLog(DiagnosticSubsystem subsystem) {
        return DiagnosticLog::create(subsystem, {.location = location(), .dispatcher = dispatcher, .clock = clock});
    }

    // Floors the manual clock to whole milliseconds, the precision the stamps carry.
    DiagnosticDate now() const {
        return DiagnosticDate(std::chrono::floor<std::chrono::milliseconds>(clock->now().time_since_epoch()));
    }

    platform::paths::TemporaryLocation temporary;
    std::shared_ptr<nerit::flow::ManualClock> clock = std::make_shared<nerit::flow::ManualClock>(
        nerit::flow::Instant(std::chrono::milliseconds(1'741'940'813'589)));
    // Must stay declared after clock: members are initialized in declaration order, and this
    // initializer copies that pointer.
    std::shared_ptr<platform::dispatch::ManualDispatcher> dispatcher =
        std::make_shared<platform::dispatch::ManualDispatcher>(clock);
    platform::notify::SimulatedCenter center;
};

}  // namespace brackenfold::shared::testing
