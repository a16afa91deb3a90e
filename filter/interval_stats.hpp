#pragma once

// What the verdict path counts between two diagnostics drains. Not
// thread-safe; the provider keeps both under its state lock.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace brackenfold::filter {

// One denied flow waiting to be named in the diagnostics log.
struct DroppedFlow {
    std::string process;
    std::optional<std::string> host;
    std::string ip;
    std::uint16_t port = 0;

    friend bool operator==(const DroppedFlow&, const DroppedFlow&) = default;
};

// Denied flows since the last tick: at most `capacity` kept, the rest counted.
class PendingDrops {
public:
    static constexpr std::size_t capacity = 256;

    PendingDrops() { drops_.reserve(capacity); }

    void add(DroppedFlow drop);

    struct Taken {
        std::vector<DroppedFlow> drops;
        std::int64_t overflowed = 0;
    };
    Taken take();

private:
    std::vector<DroppedFlow> drops_;
    std::int64_t overflowed_ = 0;
};

struct IntervalSummary {
    std::int64_t flows = 0;
    std::int64_t drops = 0;
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    std::size_t apps = 0;
    bool appsTruncated = false;

    friend bool operator==(const IntervalSummary&, const IntervalSummary&) = default;
};

// Flows evaluated, flows denied, bytes of flows that closed and the process
// names seen in the current statistics interval.
class IntervalStats {
public:
    static constexpr std::size_t appsLimit = 512;

    void noteFlow(const std::string& processName);
    void noteDrop() { ++drops_; }
    // Saturates rather than wraps.
    void noteClosedBytes(std::uint64_t bytesIn, std::uint64_t bytesOut);
    // The interval so far; starts the next one.
    IntervalSummary takeSummary();

private:
    std::int64_t flows_ = 0;
    std::int64_t drops_ = 0;
    std::uint64_t bytesIn_ = 0;
    std::uint64_t bytesOut_ = 0;
    std::unordered_set<std::string> apps_;
    bool appsTruncated_ = false;
};

}  // namespace brackenfold::filter
