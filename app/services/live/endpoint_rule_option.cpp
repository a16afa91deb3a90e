#include "app/services/live/endpoint_rule_option.hpp"

#include "core/ffi/geo_functions.hpp"
#include "core/flow/ip_address.hpp"

namespace brackenfold::app {
namespace {

// The host less its first label, from three non-empty labels up; no
// public-suffix rules apply here.
std::optional<std::string> parentDomain(std::string_view host) {
    std::vector<std::string_view> labels;
    std::size_t start = 0;
    while (start <= host.size()) {
        const std::size_t dot = host.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? host.size() : dot;
        if (end > start) labels.push_back(host.substr(start, end - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (labels.size() < 3) return std::nullopt;
    std::string domain;
    for (std::size_t i = 1; i < labels.size(); ++i) {
        if (!domain.empty()) domain.push_back('.');
        domain += labels[i];
    }
    return domain;
}

}  // namespace

std::vector<EndpointRuleOption> EndpointRuleOption::options(const FlowVM& flow, std::string_view bundleId,
                                                            bool proxyEnabled) {
    std::vector<EndpointRuleOption> options;
    const std::string host = flow.hostname.value_or(std::string());
    const bool enforceable = !flow.hostFromSNI || (proxyEnabled && flow.canProxyEnforceHost(bundleId));
    if (!host.empty() && enforceable) {
        options.push_back({"Block this host", {StoredRule::Scope::Host{host}}, "connections to " + host});
        // An address given as the host has no parent domain.
        if (auto domain = nerit::flow::IpAddress::parse(host) ? std::nullopt : parentDomain(host)) {
            options.push_back({"Block this domain",
                               {StoredRule::Scope::DomainSuffix{*domain}},
                               "connections to " + *domain + " and its subdomains"});
        }
    }
    // The address as the filter reported it: a NAT64 flow is blocked by the
    // IPv6 address it matches, not by the IPv4 address the row shows.
    const std::string& address = flow.rawIP.empty() ? flow.ip : flow.rawIP;
    if (auto normalized = nerit::normalized_remote_ip(address)) {
        options.push_back({"Block this address",
                           {StoredRule::Scope::RemoteIp{*normalized}},
                           "connections to the address " + *normalized + ", whether or not a hostname is known"});
    }
    return options;
}

}  // namespace brackenfold::app
