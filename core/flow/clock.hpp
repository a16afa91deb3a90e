#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace nerit::flow {

// An instant in UTC with nanosecond resolution.
using Instant = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// Nanoseconds since the Unix epoch divided by 1,000,000, truncated toward zero.
std::int64_t to_unix_ms(Instant instant);
Instant from_unix_ms(std::int64_t unix_ms);

// The core's one source of "now". Everything that stamps or ages flows asks a
// Clock, so grace periods and retention can be tested without sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
};

// The wall clock, shared by every object that was not handed another.
std::shared_ptr<const Clock> system_clock();

// A clock that moves only when told to. Safe to read and move from any thread.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Instant start) : nanoseconds_(start.time_since_epoch().count()) {}

    Instant now() const override { return Instant(std::chrono::nanoseconds(nanoseconds_.load())); }
    void set(Instant instant) { nanoseconds_.store(instant.time_since_epoch().count()); }
    void advance(std::chrono::nanoseconds by) { nanoseconds_.fetch_add(by.count()); }

private:
    std::atomic<std::int64_t> nanoseconds_;
};

}  // namespace nerit::flow
