/*
 * Answers identity questions from a map keyed by process id alone; the token is ignored. One mutex
 * guards both the table and the question counts, and identify releases it before it waits.
 */
#include "platform/code_identity/simulated_code_identity.hpp"

#include <utility>

namespace brackenfold::platform::code_identity {

SimulatedCodeIdentity::SimulatedCodeIdentity(std::shared_ptr<dispatch::Dispatcher> dispatcher)
    : dispatcher_(std::move(dispatcher)) {}

void SimulatedCodeIdentity::add(Process process) {
    const std::lock_guard lock(mutex_);
    const std::int32_t pid = process.pid;
    processes_.insert_or_assign(pid, std::move(process));
}

std::optional<CodeIdentity> SimulatedCodeIdentity::identify(std::int32_t pid, std::span<const std::uint8_t>) {
    // A copy taken under the lock: the wait then blocks no other caller, and an add for the same
    // id meanwhile does not alter this answer.
    std::optional<Process> process;
    {
        const std::lock_guard lock(mutex_);
        // Counted before the lookup, so unknown ids count too.
        ++examinations_[pid];
        if (const auto found = processes_.find(pid); found != processes_.end()) process = found->second;
    }
    if (!process) return std::nullopt;
    if (process->examinationTime > dispatch::Duration::zero() && dispatcher_) {
        // Nobody signals it: the wait is the examination time itself.
        (void)dispatcher_->makeCompletion()->waitFor(process->examinationTime);
    }
    return process->identity;
}

bool SimulatedCodeIdentity::runsOn(std::int32_t pid, std::span<const std::uint8_t>) {
    const std::lock_guard lock(mutex_);
    const auto found = processes_.find(pid);
    // Asks whether an identity is present, not what it holds: one with all its fields absent still
    // counts as running.
    return found != processes_.end() && (found->second.identity || found->second.runsOn);
}

int SimulatedCodeIdentity::examinations(std::int32_t pid) const {
    const std::lock_guard lock(mutex_);
    const auto found = examinations_.find(pid);
    return found == examinations_.end() ? 0 : found->second;
}

}  // namespace brackenfold::platform::code_identity
