/*
 * Judges whether the loops turn by the lifetime of a token: each round hands one shared pointer to
 * a task on every loop and itself keeps only a weak one, which the next round tests before it
 * pings.
 */
#include "platform/privileged/service_watchdog.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace brackenfold::platform::privileged {

namespace {

// The whole text must be a positive number: "10s" parses as 10 but leaves the "s" and is refused,
// as are null, empty, zero, negative and overflowing values.
std::optional<long long> numberIn(const char* text) {
    if (text == nullptr) return std::nullopt;
    const std::string_view digits(text);
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value <= 0) return std::nullopt;
    return value;
}

}  // namespace

ServiceWatchdog::ServiceWatchdog(Setup setup)
    : rounds_(std::make_shared<Rounds>(Rounds{.setup = std::move(setup), .last = {}})),
      timer_(rounds_->setup.queue->schedule(rounds_->setup.interval, rounds_->setup.interval,
                                            [rounds = rounds_] { rounds->next(); })) {}

void ServiceWatchdog::Rounds::next() {
    // Before the first round `last` is empty and counts as expired, so the first tick pings.
    if (last.expired()) setup.ping();
    // Held by each loop's task alone: gone once every one has run or been
    // dropped.
    const auto round = std::make_shared<const int>(0);
    last = round;
    for (const auto& loop : setup.loops()) loop([round] {});
}

std::optional<dispatch::Duration> watchdogPingInterval() {
    const auto allowed = numberIn(std::getenv("WATCHDOG_USEC"));
    if (!allowed) return std::nullopt;
    // A WATCHDOG_PID that is not a number compares unequal too, and turns the pings off.
    if (const char* pid = std::getenv("WATCHDOG_PID"); pid != nullptr && numberIn(pid) != ::getpid()) {
        return std::nullopt;
    }
    return std::chrono::microseconds(*allowed) / 4;
}

}  // namespace brackenfold::platform::privileged
