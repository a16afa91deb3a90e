#pragma once

// For the inspector's tests: rules held in memory that record what the
// inspector asked of them, and the groups and endpoints it is shown.

#include <optional>
#include <string>
#include <vector>

#include "app/monitor/inspector/inspector_rules.hpp"
#include "app/services/live/monitor_records.hpp"

namespace brackenfold::app::testing {

class FakeRules final : public InspectorRules {
public:
    bool writable = true;
    nerit::DefaultPolicyKind posture = nerit::DefaultPolicyKind::SilentAllow;
    std::vector<StoredRule> list;
    // What endpointRule answers, whatever it is asked.
    std::optional<StoredRule> endpoint;
    std::vector<StoredRule> added;
    std::vector<StoredRule> deleted;
    // How many changes were asked for, each of any number of rules.
    int changes = 0;

    bool lossless() const override { return writable; }
    nerit::DefaultPolicyKind defaultPolicy() const override { return posture; }
    const std::vector<StoredRule>& rules() const override { return list; }
    std::optional<StoredRule> endpointRule(std::string_view, std::optional<std::string_view>, std::string_view,
                                           int) const override {
        return endpoint;
    }
    void apply(const RuleBatch& batch) override {
        ++changes;
        deleted.insert(deleted.end(), batch.removals.begin(), batch.removals.end());
        added.insert(added.end(), batch.additions.begin(), batch.additions.end());
    }
};

inline AppGroupVM application(std::string bundleId, std::string name = "Mail") {
    AppGroupVM group;
    group.id = bundleId.empty() ? "|" + name : bundleId;
    group.name = std::move(name);
    group.isSigned = !bundleId.empty();
    group.signer = bundleId;
    group.bundleId = bundleId;
    return group;
}

inline FlowVM site(std::optional<std::string> hostname, std::string ip, bool fromHandshake = false) {
    FlowVM flow;
    flow.hostname = hostname;
    flow.host = hostname.value_or(ip);
    flow.ip = ip;
    flow.rawIP = std::move(ip);
    flow.hostFromSNI = fromHandshake;
    flow.port = 443;
    flow.proto = "TCP";
    flow.count = 1;
    return flow;
}

}  // namespace brackenfold::app::testing
