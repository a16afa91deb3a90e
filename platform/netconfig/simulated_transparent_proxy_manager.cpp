/*
 * Keeps a list of stored proxy configurations and one queue of requested operations, and applies
 * an operation's effect only when completeNext answers it. The manager and the configurations it
 * hands out share one State, so they work on the same list and queue. A configuration refers to
 * its entry by id, which it has only once it was loaded from the list or successfully saved.
 * Completions are called after the State's mutex is released.
 */
#include "platform/netconfig/simulated_transparent_proxy_manager.hpp"

#include <algorithm>

namespace brackenfold::platform::netconfig {

// Named outside an anonymous namespace: the manager's state, which has
// external linkage, holds it.
class SimulatedConfiguration;

struct SimulatedTransparentProxyManager::State {
    struct Stored {
        std::uint64_t id = 0;
        ProxySettings settings;
        TunnelStatus status = TunnelStatus::disconnected;
    };
    struct Waiting {
        Operation operation = Operation::loadAll;
        std::shared_ptr<SimulatedConfiguration> configuration;
        ProxySettings settings;  // what a save stores
        Completion completion;
        LoadAllCompletion loadAllCompletion;
    };

    // Needs the mutex held. The pointer goes into the vector, so it must not be used after the
    // lock is released or after entries are added or cleared.
    Stored* find(std::uint64_t id) {
        const auto found =
            std::find_if(stored.begin(), stored.end(), [id](const Stored& entry) { return entry.id == id; });
        return found == stored.end() ? nullptr : &*found;
    }

    std::mutex mutex;
    std::vector<Stored> stored;
    std::deque<Waiting> waiting;
    std::vector<Operation> requested;
    std::uint64_t nextId = 1;
};

using Operation = SimulatedTransparentProxyManager::Operation;
using State = SimulatedTransparentProxyManager::State;

// One caller's view of a stored entry: its fields are its own copy and reach the list only through
// an answered save. Instances must be owned by a shared_ptr, because queueing an operation takes
// shared ownership of them.
class SimulatedConfiguration final : public TransparentProxyConfiguration,
                                     public std::enable_shared_from_this<SimulatedConfiguration> {
public:
    SimulatedConfiguration(std::shared_ptr<State> state, std::optional<std::uint64_t> id, ProxySettings settings)
        : state_(std::move(state)), id_(id) {
        replaceSettings(std::move(settings));
    }

    void saveToPreferences(Completion completion) override { enqueue(Operation::save, std::move(completion)); }
    void loadFromPreferences(Completion completion) override { enqueue(Operation::load, std::move(completion)); }
    void startTunnel(Completion completion) override { enqueue(Operation::start, std::move(completion)); }
    void stopTunnel(Completion completion) override { enqueue(Operation::stop, std::move(completion)); }

    TunnelStatus status() const override {
        const std::lock_guard lock(state_->mutex);
        // Invalid covers both a configuration never saved and one whose entry has since gone from
        // the list.
        const auto* stored = id_ ? state_->find(*id_) : nullptr;
        return stored ? stored->status : TunnelStatus::invalid;
    }

    // Called with the state's lock held.
    std::optional<std::uint64_t> id() const { return id_; }
    void setId(std::uint64_t id) { id_ = id; }
    void adopt(ProxySettings settings) { replaceSettings(std::move(settings)); }

private:
    void enqueue(Operation operation, Completion completion) {
        const std::lock_guard lock(state_->mutex);
        state_->requested.push_back(operation);
        // The fields are copied at the request, so later setter calls do not change what a save
        // stores. Holding the configuration keeps it alive until the answer even if the caller
        // drops it.
        state_->waiting.push_back(State::Waiting{operation, shared_from_this(), settings(), std::move(completion), {}});
    }

    std::shared_ptr<State> state_;
    std::optional<std::uint64_t> id_;
};

SimulatedTransparentProxyManager::SimulatedTransparentProxyManager() : state_(std::make_shared<State>()) {}

void SimulatedTransparentProxyManager::loadAllFromPreferences(LoadAllCompletion completion) {
    const std::lock_guard lock(state_->mutex);
    state_->requested.push_back(Operation::loadAll);
    state_->waiting.push_back(State::Waiting{Operation::loadAll, nullptr, {}, {}, std::move(completion)});
}

std::shared_ptr<TransparentProxyConfiguration> SimulatedTransparentProxyManager::makeConfiguration() {
    return std::make_shared<SimulatedConfiguration>(state_, std::nullopt, ProxySettings{});
}

std::vector<ProxySettings> SimulatedTransparentProxyManager::stored() const {
    const std::lock_guard lock(state_->mutex);
    std::vector<ProxySettings> settings;
    for (const auto& entry : state_->stored) settings.push_back(entry.settings);
    return settings;
}

void SimulatedTransparentProxyManager::setStored(std::vector<ProxySettings> configurations) {
    const std::lock_guard lock(state_->mutex);
    state_->stored.clear();
    for (auto& settings : configurations) {
        // Ids are not reused, so replacing the list cuts off configurations loaded earlier. With
        // entries 1 and 2 stored, setting one new entry gives it id 3; an object holding id 2 then
        // reports invalid, and its load ends in the stale error.
        state_->stored.push_back(State::Stored{state_->nextId++, std::move(settings), TunnelStatus::disconnected});
    }
}

TunnelStatus SimulatedTransparentProxyManager::status(std::size_t index) const {
    const std::lock_guard lock(state_->mutex);
    return index < state_->stored.size() ? state_->stored[index].status : TunnelStatus::invalid;
}

std::vector<Operation> SimulatedTransparentProxyManager::pending() const {
    const std::lock_guard lock(state_->mutex);
    std::vector<Operation> operations;
    for (const auto& waiting : state_->waiting) operations.push_back(waiting.operation);
    return operations;
}

std::vector<Operation> SimulatedTransparentProxyManager::requested() const {
    const std::lock_guard lock(state_->mutex);
    return state_->requested;
}

std::optional<Operation> SimulatedTransparentProxyManager::completeNext(std::optional<Error> error) {
    // Declared outside the locked block because the completion, and perhaps the last reference to
    // the configuration, must outlive the lock.
    State::Waiting waiting;
    std::vector<std::shared_ptr<TransparentProxyConfiguration>> loaded;
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->waiting.empty()) return std::nullopt;
        waiting = std::move(state_->waiting.front());
        state_->waiting.pop_front();

        // The id is looked up at the answer, not at the request, so a load or start queued right
        // behind a first save finds the entry that save created.
        auto* stored =
            waiting.configuration && waiting.configuration->id() ? state_->find(*waiting.configuration->id()) : nullptr;
        if (!error) {
            switch (waiting.operation) {
                case Operation::loadAll:
                    for (const auto& entry : state_->stored) {
                        // New objects are built for each answer, so two loads of everything give
                        // separate configurations that share the same entries.
                        loaded.push_back(std::make_shared<SimulatedConfiguration>(state_, entry.id, entry.settings));
                    }
                    break;
                case Operation::save:
                    if (stored) {
                        stored->settings = waiting.settings;
                        // A disabled configuration cannot keep running.
                        if (!waiting.settings.enabled) stored->status = TunnelStatus::disconnected;
                    } else {
                        // Reached on a first save, and also when the old entry was replaced
                        // meanwhile: the settings are then appended under a new id.
                        const auto id = state_->nextId++;
                        state_->stored.push_back(State::Stored{id, waiting.settings, TunnelStatus::disconnected});
                        waiting.configuration->setId(id);
                    }
                    break;
                case Operation::load:
                    if (stored) {
                        waiting.configuration->adopt(stored->settings);
                    } else {
                        // Set here, the error reaches the completion below just as one passed by
                        // the test would, and the fields stay unchanged.
                        error = makeError(ErrorCode::stale, "The configuration is no longer stored.");
                    }
                    break;
                case Operation::start:
                    // The stored settings decide, not the object's fields: enabling a
                    // configuration without saving it still ends in the disabled error.
                    if (stored && stored->settings.enabled) {
                        stored->status = TunnelStatus::connected;
                    } else {
                        error = makeError(ErrorCode::disabled, "The configuration is not saved as enabled.");
                    }
                    break;
                case Operation::stop:
                    // Stopping a configuration that is not stored succeeds without effect.
                    if (stored) stored->status = TunnelStatus::disconnected;
                    break;
            }
        }
    }
    // The lock is released by now, so a completion may queue further operations or ask for a
    // status without deadlock. A failed load of everything passes an empty list along with its
    // error.
    if (waiting.operation == Operation::loadAll) {
        if (waiting.loadAllCompletion) waiting.loadAllCompletion(std::move(loaded), std::move(error));
    } else if (waiting.completion) {
        waiting.completion(std::move(error));
    }
    return waiting.operation;
}

}  // namespace brackenfold::platform::netconfig
