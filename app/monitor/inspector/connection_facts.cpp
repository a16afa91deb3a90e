#include "app/monitor/inspector/connection_facts.hpp"

#include "app/services/live/program_name.hpp"

namespace brackenfold::app {

std::vector<ConnectionFact> connectionFacts(const AppGroupVM& group, const FlowVM& flow,
                                            const std::string& lastSeenLabel) {
    std::vector<ConnectionFact> facts;
    facts.push_back({"Process (catalog name)", group.name,
                     group.bundleId.empty() ? std::nullopt : std::optional<std::string>(group.bundleId),
                     Truncation::tail, Truncation::middle});
    // Where the identity comes from; only a packaged program's executable
    // can be checked, against the checksums its package recorded.
    std::string identity(identityKindLabel(group.isSigned ? identityKind(group.signer) : IdentityKind::none));
    if (group.isSigned && group.identityVerified) identity += " \xC2\xB7 checksums verified";
    facts.push_back({"Identity", identity,
                     group.isSigned ? std::optional<std::string>(group.signer) : std::nullopt, Truncation::wrap,
                     Truncation::middle});
    if (group.identityNote) facts.push_back({"Check", *group.identityNote});
    std::string endpoint = flow.ip;
    // Appended piece by piece: GCC 12 at -O2 warns (-Wrestrict, a false
    // alarm) on a literal plus a temporary string here.
    if (flow.port >= 1) {
        endpoint += ':';
        endpoint += std::to_string(flow.port);
    }
    endpoint += " \xC2\xB7 " + flow.proto;
    // The filter saw another address than the one shown: the IPv4 address
    // inside a NAT64 or IPv4-mapped one.
    const bool translated = !flow.rawIP.empty() && flow.rawIP != flow.ip;
    facts.push_back({"Endpoint", endpoint,
                     translated ? std::optional<std::string>("reported as " + flow.rawIP + " (NAT64)") : std::nullopt,
                     Truncation::middle});
    if (flow.serviceDescription) {
        facts.push_back({"Service", flow.serviceName, *flow.serviceDescription, Truncation::tail});
    }
    facts.push_back({"Last seen", lastSeenLabel});
    facts.push_back({"Traffic", "Received " + flow.bytesDown + " \xC2\xB7 Sent " + flow.bytesUp,
                     flow.count >= 2 ? std::optional<std::string>(std::to_string(flow.count) + " connections")
                                     : std::nullopt});
    return facts;
}

std::string locationLine(const FlowVM& flow) {
    if (flow.geoName.empty()) return flow.ip;
    return flow.ip + " \xC2\xB7 " + (flow.geo.empty() ? std::string() : flow.geo + " ") + flow.geoName;
}

std::string categoryLine(const AppGroupVM& group) {
    return group.vendor ? group.categoryLabel + " \xC2\xB7 " + *group.vendor : group.categoryLabel;
}

}  // namespace brackenfold::app
