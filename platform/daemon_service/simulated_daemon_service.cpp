/*
 * Keeps a queue of unanswered registrations and unregistrations beside a status, all guarded by
 * one mutex. Asking for an operation only appends it; completeNext takes the oldest off, and an
 * answer without an error is what moves the status.
 */
#include "platform/daemon_service/simulated_daemon_service.hpp"

namespace brackenfold::platform::daemon_service {

Status SimulatedDaemonService::status() const {
    const std::lock_guard lock(mutex_);
    ++statusReads_;
    return status_;
}

void SimulatedDaemonService::registerService(Completion completion) {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(Waiting{Operation::registration, std::move(completion)});
}

void SimulatedDaemonService::unregisterService(Completion completion) {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(Waiting{Operation::unregistration, std::move(completion)});
}

void SimulatedDaemonService::setStatus(Status status) {
    const std::lock_guard lock(mutex_);
    status_ = status;
}

void SimulatedDaemonService::setStatusAfterRegistration(Status status) {
    const std::lock_guard lock(mutex_);
    statusAfterRegistration_ = status;
}

std::size_t SimulatedDaemonService::statusReads() const {
    const std::lock_guard lock(mutex_);
    return statusReads_;
}

std::vector<SimulatedDaemonService::Operation> SimulatedDaemonService::pending() const {
    const std::lock_guard lock(mutex_);
    std::vector<Operation> operations;
    for (const auto& waiting : waiting_) operations.push_back(waiting.operation);
    return operations;
}

std::optional<SimulatedDaemonService::Operation> SimulatedDaemonService::completeNext(std::optional<Error> error) {
    Waiting waiting;
    {
        const std::lock_guard lock(mutex_);
        if (waiting_.empty()) return std::nullopt;
        waiting = std::move(waiting_.front());
        waiting_.pop_front();
        // The status changes before the completion runs, so a completion that reads it already
        // sees the new value.
        if (!error) {
            status_ = waiting.operation == Operation::registration ? statusAfterRegistration_ : Status::notRegistered;
        }
    }
    // Called after the lock is released: the mutex is not recursive, so a completion that reads
    // the status or registers again would deadlock under it. An empty completion is skipped,
    // because calling an empty std::function throws.
    if (waiting.completion) waiting.completion(std::move(error));
    return waiting.operation;
}

}  // namespace brackenfold::platform::daemon_service
