/*
 * Supplies the shared clock backed by std::chrono::steady_clock; the object is created on first
 * use, and C++ makes that initialisation thread-safe.
 */
#include "core/capture/monotonic_clock.hpp"

namespace nerit::capture {
namespace {

class SteadyClock final : public MonotonicClock {
public:
    MonotonicInstant now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

std::shared_ptr<const MonotonicClock> system_monotonic_clock() {
    static const auto clock = std::make_shared<const SteadyClock>();
    return clock;
}

}  // namespace nerit::capture
