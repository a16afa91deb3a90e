#pragma once

// A daemon service whose status the test sets and whose registrations wait
// until the test answers them, on the test's thread, oldest first.

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/daemon_service/daemon_service.hpp"

namespace brackenfold::platform::daemon_service {

class SimulatedDaemonService final : public DaemonService {
public:
    enum class Operation { registration, unregistration };

    Status status() const override;
    void registerService(Completion completion) override;
    void unregisterService(Completion completion) override;

    // Any value, also one outside the named statuses.
    void setStatus(Status status);
    // What a successful registration leaves: `enabled` unless set otherwise.
    void setStatusAfterRegistration(Status status);
    // How often `status` was asked.
    std::size_t statusReads() const;

    std::vector<Operation> pending() const;
    // Answers the oldest waiting operation and returns which it was; absent
    // when none waits. Without `error`, a registration leaves the status set
    // for it and an unregistration `notRegistered`; with one nothing changes.
    std::optional<Operation> completeNext(std::optional<Error> error = std::nullopt);

private:
    struct Waiting {
        Operation operation = Operation::registration;
        Completion completion;
    };

    mutable std::mutex mutex_;
    Status status_ = Status::notRegistered;
    Status statusAfterRegistration_ = Status::enabled;
    mutable std::size_t statusReads_ = 0;
    std::deque<Waiting> waiting_;
};

}  // namespace brackenfold::platform::daemon_service
