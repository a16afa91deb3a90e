#pragma once

// The rules this process judges browser flows by. Only deny rules matter
// here: whatever default a document names, a flow no rule matches is allowed,
// because the proxy exists to hold per-site blocks, not a posture. A load
// builds a new engine with that default already in place and publishes it in
// one step, so no decision ever sees the document's own default; decisions
// record nothing, since this process keeps no flows and no history.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/ffi/records.hpp"
#include "core/rules/rule_engine.hpp"

namespace brackenfold::proxy {

class ProxyRules {
public:
    enum class Load : std::uint8_t {
        accepted,
        // The text is not a valid rules document: the rules in force stay.
        rejected,
        // No text could be read: the rules in force stay.
        unread,
    };

    struct LoadOutcome {
        Load load = Load::unread;
        // Deny rules in force after the load.
        std::size_t denyRules = 0;
        friend bool operator==(const LoadOutcome&, const LoadOutcome&) = default;
    };

    ProxyRules();

    // Any thread.
    LoadOutcome load(const std::optional<std::string>& document);
    // True when a deny rule covers the flow. Any thread, beside loads.
    bool blocks(const nerit::FlowInfo& flow) const;

private:
    std::shared_ptr<const nerit::rules::RuleEngine> engine() const;

    mutable std::mutex mutex_;
    std::shared_ptr<const nerit::rules::RuleEngine> engine_;
    std::size_t denyRules_ = 0;
};

}  // namespace brackenfold::proxy
