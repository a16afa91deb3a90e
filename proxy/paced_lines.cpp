#include "proxy/paced_lines.hpp"

#include <utility>

#include "proxy/proxy_lines.hpp"

namespace brackenfold::proxy {

PacedLines::PacedLines(platform::log::Logger log, std::shared_ptr<const nerit::flow::Clock> clock)
    : log_(std::move(log)), clock_(std::move(clock)) {}

void PacedLines::happened(Kind kind, std::string_view remoteHost) {
    const auto now = clock_->now();
    std::size_t leftOut = 0;
    {
        const std::lock_guard lock(mutex_);
        auto& pace = paces_[static_cast<std::size_t>(kind)];
        // A wall clock set back counts as the interval over, so the line
        // is never held back for longer than the interval.
        if (pace.written && now >= *pace.written && now - *pace.written < interval) {
            ++pace.leftOut;
            return;
        }
        pace.written = now;
        leftOut = std::exchange(pace.leftOut, 0);
    }
    switch (kind) {
        case Kind::helloDeadlinePassed: log_.notice(lines::helloDeadlinePassed(remoteHost, leftOut)); break;
        case Kind::helloUnreadable: log_.notice(lines::helloUnreadable(remoteHost, leftOut)); break;
    }
}

}  // namespace brackenfold::proxy
