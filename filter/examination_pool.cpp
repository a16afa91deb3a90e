#include "filter/examination_pool.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace brackenfold::filter {

namespace dispatch = platform::dispatch;

struct ExaminationPool::State : std::enable_shared_from_this<State> {
    struct Work {
        unsigned running = 0;
        std::deque<dispatch::Task> waiting;
    };
    struct Start {
        std::size_t thread;
        User user;
        dispatch::Task task;
    };

    // Under `mutex`: the next task a free thread may take, from the first
    // user in turn below their share; absent when none may start now.
    std::optional<Start> nextStart() {
        const auto thread = std::find(idle.begin(), idle.end(), true);
        if (thread == idle.end()) return std::nullopt;
        for (auto user = turns.begin(); user != turns.end(); ++user) {
            Work& work = users[*user];
            if (work.running >= limits.perUser) continue;
            Start start{static_cast<std::size_t>(thread - idle.begin()), *user, std::move(work.waiting.front())};
            work.waiting.pop_front();
            // To the back of the turns, or out of them when nothing waits.
            const User taken = *user;
            turns.erase(user);
            if (!work.waiting.empty()) turns.push_back(taken);
            ++work.running;
            *thread = false;
            return start;
        }
        return std::nullopt;
    }

    void run(Start start) {
        // Held weakly: the pool goes with its owner, and its queues with it,
        // while a task stuck for good keeps nothing of it.
        threads[start.thread]->async([weak = weak_from_this(), thread = start.thread, user = start.user,
                                      task = std::move(start.task)] {
            task();
            if (const auto self = weak.lock()) self->finished(thread, user);
        });
    }

    void finished(std::size_t thread, const User& user) {
        std::vector<Start> starts;
        {
            const std::lock_guard lock(mutex);
            idle[thread] = true;
            Work& work = users[user];
            --work.running;
            if (work.running == 0 && work.waiting.empty()) users.erase(user);
            while (auto start = nextStart()) starts.push_back(std::move(*start));
        }
        for (auto& start : starts) run(std::move(start));
    }

    Limits limits;
    std::vector<std::shared_ptr<dispatch::Queue>> threads;
    std::mutex mutex;
    std::vector<bool> idle;
    std::map<User, Work> users;
    // Users with examinations waiting, the next to be served first.
    std::deque<User> turns;
};

ExaminationPool::ExaminationPool(dispatch::Dispatcher& dispatcher, const std::string& label, Limits limits)
    : state_(std::make_shared<State>()) {
    state_->limits = limits;
    for (unsigned i = 0; i < limits.threads; ++i) state_->threads.push_back(dispatcher.makeThreadQueue(label));
    state_->idle.assign(limits.threads, true);
}

bool ExaminationPool::submit(User user, dispatch::Task task) {
    std::optional<State::Start> start;
    {
        const std::lock_guard lock(state_->mutex);
        State::Work& work = state_->users[user];
        if (work.waiting.size() >= state_->limits.waitingPerUser) return false;
        if (work.waiting.empty()) state_->turns.push_back(user);
        work.waiting.push_back(std::move(task));
        start = state_->nextStart();
    }
    if (start) state_->run(std::move(*start));
    return true;
}

}  // namespace brackenfold::filter
