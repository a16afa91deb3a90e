#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

#include "filter/flow_identity.hpp"
#include "platform/code_identity/audit_token.hpp"

namespace brackenfold::filter {

struct TokenHash {
    std::size_t operator()(const platform::code_identity::AuditToken& token) const noexcept;
};

// Resolved identities by token, so that every later flow of a process is
// decided at once. Bounded: the oldest insertions leave first. Not
// thread-safe; the provider keeps it under its state lock.
class IdentityCache {
public:
    static constexpr std::size_t limit = 4096;
    static constexpr std::size_t trimmedSize = 3584;

    std::optional<FlowIdentity::Resolved> find(const platform::code_identity::AuditToken& token) const;
    // Replaces any identity stored under `token`. A token not stored before
    // goes to the back of the order; beyond `limit` the oldest are removed
    // until `trimmedSize` remain.
    void store(const platform::code_identity::AuditToken& token, FlowIdentity::Resolved resolved);
    std::size_t size() const { return entries_.size(); }

private:
    std::unordered_map<platform::code_identity::AuditToken, FlowIdentity::Resolved, TokenHash> entries_;
    std::deque<platform::code_identity::AuditToken> order_;
};

}  // namespace brackenfold::filter
