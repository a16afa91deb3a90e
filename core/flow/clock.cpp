/*
 * Converts between instants and Unix milliseconds, and supplies the shared wall clock.
 */
#include "core/flow/clock.hpp"

namespace nerit::flow {
namespace {

class SystemClock final : public Clock {
public:
    Instant now() const override {
        return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    }
};

}  // namespace

std::int64_t to_unix_ms(Instant instant) {
    // Integer division truncates toward zero, also before 1970.
    return instant.time_since_epoch().count() / 1'000'000;
}

Instant from_unix_ms(std::int64_t unix_ms) { return Instant(std::chrono::milliseconds(unix_ms)); }

std::shared_ptr<const Clock> system_clock() {
    // Built on the first call; the language makes this initialization thread-safe, and later calls
    // return the same object.
    static const auto clock = std::make_shared<const SystemClock>();
    return clock;
}

}  // namespace nerit::flow
