#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace nerit::capture {

using MonotonicInstant = std::chrono::steady_clock::time_point;

// Time that only moves forward, for throttling and retry intervals, which
// must not jump when the wall clock is set. Injected so tests never sleep.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual MonotonicInstant now() const = 0;
};

std::shared_ptr<const MonotonicClock> system_monotonic_clock();

// Moves only when told to. Safe to read and move from any thread.
class ManualMonotonicClock final : public MonotonicClock {
public:
    MonotonicInstant now() const override { return MonotonicInstant(std::chrono::nanoseconds(nanoseconds_.load())); }
    void advance(std::chrono::nanoseconds by) { nanoseconds_.fetch_add(by.count()); }

private:
    std::atomic<std::chrono::nanoseconds::rep> nanoseconds_{0};
};

}  // namespace nerit::capture
