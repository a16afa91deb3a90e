#pragma once

// Lines a program can make the proxy write as often as it opens
// connections: each kind is written at most once an interval, and the next
// one written says how many were left out meanwhile, so no program can flood
// the log and nothing goes uncounted.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/flow/clock.hpp"
#include "platform/log/unified_log.hpp"

namespace brackenfold::proxy {

class PacedLines {
public:
    enum class Kind : std::uint8_t { helloDeadlinePassed, helloUnreadable };
    static constexpr std::chrono::seconds interval{60};

    PacedLines(platform::log::Logger log, std::shared_ptr<const nerit::flow::Clock> clock);

    // One more of `kind`, on the flow to `remoteHost`. Any thread.
    void happened(Kind kind, std::string_view remoteHost);

private:
    struct Pace {
        std::optional<nerit::flow::Instant> written;
        std::size_t leftOut = 0;
    };

    const platform::log::Logger log_;
    const std::shared_ptr<const nerit::flow::Clock> clock_;
    std::mutex mutex_;
    std::array<Pace, 2> paces_;
};

}  // namespace brackenfold::proxy
