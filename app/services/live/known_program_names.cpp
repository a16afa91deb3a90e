/*
 * Remembers program names in two maps and answers from memory without waiting. The first miss for
 * a key queues one background lookup and returns nothing; a later call finds what it learned. One
 * mutex guards the maps, the queue and the lookups, and learned_ rises with each name stored.
 */
#include "app/services/live/known_program_names.hpp"

namespace brackenfold::app {

KnownProgramNames& KnownProgramNames::shared() {
    // Never destroyed: lookups on other threads may still report late.
    static auto* names = new KnownProgramNames;
    return *names;
}

// A lookup already queued holds its own share of the earlier functions, so replacing them here
// does not disturb it.
void KnownProgramNames::lookUpWith(std::shared_ptr<platform::dispatch::Queue> queue, Lookups lookups) {
    const std::lock_guard lock(mutex_);
    queue_ = std::move(queue);
    lookups_ = std::make_shared<const Lookups>(std::move(lookups));
}

void KnownProgramNames::rememberDesktopName(const std::string& identity, std::string name) {
    const std::lock_guard lock(mutex_);
    desktopNames_.insert_or_assign(identity, std::move(name));
    ++learned_;
}

void KnownProgramNames::rememberFileName(const std::string& identifier, std::string name) {
    const std::lock_guard lock(mutex_);
    fileNames_.insert_or_assign(identifier, std::move(name));
    ++learned_;
}

std::optional<std::string> KnownProgramNames::desktopName(const std::string& identity) const {
    return answer(desktopNames_, &Lookups::desktopName, identity);
}

std::optional<std::string> KnownProgramNames::fileName(const std::string& identifier) const {
    return answer(fileNames_, &Lookups::fileName, identifier);
}

std::optional<std::string> KnownProgramNames::answer(Answers& known, Lookup Lookups::*lookup,
                                                     const std::string& identity) const {
    const std::lock_guard lock(mutex_);
    // The remembered value may itself be absent: asked, but no name so far.
    if (const auto found = known.find(identity); found != known.end()) return found->second;
    if (!queue_ || !lookups_ || !((*lookups_).*lookup)) return std::nullopt;
    // Asked once: a second screen asking meanwhile waits for the same answer.
    known.emplace(identity, std::nullopt);
    // The mutex is still held here and the block takes it too, so the queue must not run the block
    // within this call.
    queue_->async([this, answers = &known, lookup, identity, lookups = lookups_] {
        std::optional<std::string> name = ((*lookups).*lookup)(identity);
        // The absent entry stays, so a key without a name is not looked up again.
        if (!name || name->empty()) return;
        const std::lock_guard learned(mutex_);
        answers->insert_or_assign(identity, std::move(name));
        ++learned_;
    });
    return std::nullopt;
}

}  // namespace brackenfold::app
