/*
 * Keeps observers in a map and delivers to them in two stages: the matching registrations are
 * copied out under `mutex_`, then called with only each registration's own `calling` lock held. A
 * callback can therefore add or remove observers without its thread already holding `mutex_`.
 * Removal runs the other way: it takes the entry out of the map, marks it removed, then waits on
 * `calling`.
 */
#include "platform/notify/observer_registry.hpp"

#include <atomic>
#include <thread>
#include <vector>

namespace brackenfold::platform::notify {

struct ObserverRegistry::Registration {
    Registration(std::string observedName, Callback observerCallback, MissedPosts missedPosts)
        : name(std::move(observedName)), callback(std::move(observerCallback)), missed(missedPosts) {}

    const std::string name;
    Callback callback;
    const MissedPosts missed;
    // Held while the callback runs, so that removal can wait for it.
    std::mutex calling;
    std::atomic<bool> removed = false;
    // The thread now inside the callback, or the default id, which equals no running thread's.
    std::atomic<std::thread::id> caller{};
};

ObserverId ObserverRegistry::add(std::string name, Callback callback, MissedPosts missed) {
    const std::lock_guard lock(mutex_);
    // Ids count up from 1 and order the map, so observers are called in the order they were added.
    const ObserverId id = nextId_++;
    registrations_.emplace(id, std::make_shared<Registration>(std::move(name), std::move(callback), missed));
    return id;
}

void ObserverRegistry::remove(ObserverId id) {
    std::shared_ptr<Registration> registration;
    {
        const std::lock_guard lock(mutex_);
        const auto found = registrations_.find(id);
        if (found == registrations_.end()) return;
        registration = std::move(found->second);
        registrations_.erase(found);
    }
    registration->removed = true;
    // This thread already holds `calling` further up its stack, so locking it again would never
    // succeed. The callback object is also still executing and must not be cleared here.
    if (registration->caller.load() == std::this_thread::get_id()) return;
    // Waits for a running callback; any later delivery sees `removed` first.
    const std::lock_guard calling(registration->calling);
    // Frees the captures now, even if a dispatch still holds a pointer to this registration.
    registration->callback = nullptr;
}

void ObserverRegistry::dispatch(std::string_view name) {
    std::vector<std::shared_ptr<Registration>> matching;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& [id, registration] : registrations_) {
            // The shared pointer keeps the registration alive if it is removed before its turn
            // comes.
            if (registration->name == name) matching.push_back(registration);
        }
    }
    call(matching);
}

void ObserverRegistry::dispatchMissed() {
    std::vector<std::shared_ptr<Registration>> lookingAgain;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& [id, registration] : registrations_) {
            if (registration->missed == MissedPosts::lookAgain) lookingAgain.push_back(registration);
        }
    }
    call(lookingAgain);
}

void ObserverRegistry::call(const std::vector<std::shared_ptr<Registration>>& registrations) {
    for (const auto& registration : registrations) {
        const std::lock_guard calling(registration->calling);
        if (registration->removed) continue;
        registration->caller = std::this_thread::get_id();
        // Resets `caller` even when the callback throws. Being declared after the lock, `done` is
        // destroyed before `calling` is released, so it cannot wipe the id of the next thread to
        // enter.
        struct Done {
            Registration& registration;
            ~Done() { registration.caller = std::thread::id{}; }
        } done{*registration};
        registration->callback();
    }
}

}  // namespace brackenfold::platform::notify
