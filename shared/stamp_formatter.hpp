#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "shared/diagnostic_vocabulary.hpp"

namespace brackenfold::shared {

// Internet date-time stamps with milliseconds and the zone offset, as in
// 2025-03-14T09:26:53.589+01:00 (with "Z" for a zero offset).
class StampFormatter {
public:
    // Offsets of the process's time zone, as it was when the zone was first read.
    static StampFormatter localZone();
    // One offset for every date; for tests.
    static StampFormatter fixedOffset(std::chrono::minutes offset);

    std::string format(DiagnosticDate date) const;
    // Only the form `format` writes, with at least one fraction digit (digits
    // beyond milliseconds are dropped) and an offset; anything else is absent.
    std::optional<DiagnosticDate> parse(std::string_view text) const;

private:
    explicit StampFormatter(std::optional<std::chrono::minutes> fixed) : fixed_(fixed) {}
    std::chrono::minutes offsetAt(DiagnosticDate date) const;

    std::optional<std::chrono::minutes> fixed_;
};

}  // namespace brackenfold::shared
