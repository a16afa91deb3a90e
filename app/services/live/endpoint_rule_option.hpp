#pragma once

// The ways to block one endpoint of an application: its host, the host's
// parent domain, or its address. Which of them an endpoint gets depends on
// what can actually enforce the rule: a host name learned only from the
// naming helper is never seen by the filter, so only the site-blocking proxy
// (for browsers) can block by it.

#include <string>
#include <string_view>
#include <vector>

#include "app/services/live/monitor_records.hpp"
#include "app/services/rules/stored_rule.hpp"

namespace brackenfold::app {

struct EndpointRuleOption {
    // "Block this host", "Block this domain" or "Block this address"; the
    // option's identity.
    std::string label;
    StoredRule::Scope scope;
    // What the rule would cover.
    std::string coverage;

    // At most three, in the order host, domain, address.
    static std::vector<EndpointRuleOption> options(const FlowVM& flow, std::string_view bundleId, bool proxyEnabled);

    friend bool operator==(const EndpointRuleOption&, const EndpointRuleOption&) = default;
};

}  // namespace brackenfold::app
