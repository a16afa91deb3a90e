#pragma once

// The diagnostics lines that sum up an interval: each blocked destination
// named once per statistics interval and at most 256 of them, the drops that
// did not fit, and the statistics summary.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "filter/interval_stats.hpp"
#include "shared/diagnostic_vocabulary.hpp"

namespace brackenfold::filter {

struct DiagnosticLine {
    shared::DiagnosticLevel level = shared::DiagnosticLevel::info;
    shared::DiagnosticEvent event = shared::DiagnosticEvent::block;
    std::string text;

    friend bool operator==(const DiagnosticLine&, const DiagnosticLine&) = default;
};

// "<process> to <host, else address>:<port>": one process-to-destination pair.
std::string blockKey(const DroppedFlow& drop);

// A byte count in steps of 1000: "999 B", "1.0 KB", "1.5 MB", ..., TB and beyond.
std::string byteText(std::uint64_t count);

// Remembers which destinations this interval already named. Not thread-safe:
// one drain at a time.
class IntervalLines {
public:
    static constexpr std::size_t namedKeysLimit = 256;

    // The lines for the drops taken at one tick, and, when the interval ends
    // (`summary` present), the lines that close it.
    std::vector<DiagnosticLine> drain(std::span<const DroppedFlow> drops, std::int64_t overflowed,
                                      const std::optional<IntervalSummary>& summary);

private:
    std::unordered_map<std::string, std::int64_t> namedBlockPairs_;
    std::int64_t suppressedBlockLines_ = 0;
};

}  // namespace brackenfold::filter
