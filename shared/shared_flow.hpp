#pragma once

// One live flow as the filter daemon publishes it in flows.json, and the one
// definition of that file's encoding and reading rules.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ffi/records.hpp"

namespace brackenfold::shared {

struct SharedFlow {
    // Unique within one run of the filter daemon; may repeat after a restart.
    std::uint64_t id = 0;
    std::string processName;
    std::optional<std::string> signingId;
    std::optional<std::string> teamId;
    // Always written; a reader takes an absent value as not resolved.
    std::optional<bool> signerEvidenceResolved;
    std::optional<bool> appleSigned;
    std::int32_t pid = 0;
    std::optional<std::string> host;
    std::string ip;
    std::uint16_t port = 0;
    // "tcp", "udp" or "other" when written by us; a reader accepts any text.
    std::string proto;
    std::uint64_t bytesOut = 0;
    std::uint64_t bytesIn = 0;
    std::int64_t lastSeenMs = 0;
    // "pending", "allowed", "denied" or "closed" when written by us.
    std::string state;

    // The snapshot's direction and first-seen time are not carried.
    static SharedFlow from(const nerit::FlowSnapshot& snapshot);

    // "<host or, without one, address>:<port>"; an empty host stays empty.
    std::string endpointLabel() const;

    friend bool operator==(const SharedFlow&, const SharedFlow&) = default;
};

// One compact JSON array; optional fields without a value are left out.
std::string encodeFlows(const std::vector<SharedFlow>& flows);

// The whole document or nothing: one element that lacks a required key, has
// a value of the wrong type or out of range, or a document that is not a
// UTF-8 JSON array, makes it unreadable. Optional keys may be missing or null;
// unknown keys are ignored; of a key given twice in one element the last value
// counts.
std::optional<std::vector<SharedFlow>> decodeFlows(std::string_view document);

}  // namespace brackenfold::shared

template <>
struct std::hash<brackenfold::shared::SharedFlow> {
    std::size_t operator()(const brackenfold::shared::SharedFlow& flow) const noexcept;
};
