#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/code_identity/code_identity.hpp"
#include "platform/dispatch/dispatcher.hpp"

namespace brackenfold::platform::code_identity {

// A table of processes chosen by a test or a scenario. A process may take a
// while to examine; the wait goes through the dispatcher, so on a manual
// dispatcher it passes in virtual time while other queues keep running.
class SimulatedCodeIdentity final : public CodeIdentitySource {
public:
    struct Process {
        std::int32_t pid = 0;
        // Absent: the code cannot be examined.
        std::optional<CodeIdentity> identity;
        // Whether a process whose code cannot be examined runs on; one with
        // an identity always does.
        bool runsOn = false;
        dispatch::Duration examinationTime{0};
    };

    // `dispatcher` is needed only for processes that take time.
    explicit SimulatedCodeIdentity(std::shared_ptr<dispatch::Dispatcher> dispatcher = nullptr);

    // Replaces any process with the same id.
    void add(Process process);

    // Unknown process ids cannot be examined.
    std::optional<CodeIdentity> identify(std::int32_t pid, std::span<const std::uint8_t> token) override;
    // Unknown process ids run no more.
    bool runsOn(std::int32_t pid, std::span<const std::uint8_t> token) override;

    // How often `identify` was asked about `pid`.
    int examinations(std::int32_t pid) const;

private:
    const std::shared_ptr<dispatch::Dispatcher> dispatcher_;
    mutable std::mutex mutex_;
    std::map<std::int32_t, Process> processes_;
    std::map<std::int32_t, int> examinations_;
};

}  // namespace brackenfold::platform::code_identity
