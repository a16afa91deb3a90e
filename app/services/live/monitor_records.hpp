#pragma once

// The rows the live monitor, the inspector and the map show: one per
// application, one per endpoint of an application, one per country. Plain
// values built by the live view data and the map model; the derived members
// are the sentences and labels several screens share.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/live/flow_status.hpp"
#include "app/services/live/monitor_section.hpp"
#include "app/services/live/theme_palette.hpp"
#include "shared/diagnostic_vocabulary.hpp"

namespace brackenfold::app {

// All of one application's live flows to one host, address, port and
// protocol, merged.
struct FlowVM {
    // The group's id, host, address, port and PROTO, joined by "|" with each
    // text escaped: unique among all rows and the same in every snapshot.
    std::string id;
    // The host name when one is known, else `ip`.
    std::string host;
    std::optional<std::string> hostname;
    // The IPv4 address inside an IPv4-mapped or NAT64 address, else `rawIP`.
    std::string ip;
    // As the filter reported it.
    std::string rawIP;
    // The host name came from the naming helper's table, not with the flow.
    bool hostFromSNI = false;
    int port = 0;
    std::string proto;
    std::string geo;
    std::string geoName;
    FlowStatus status = FlowStatus::allow;
    std::optional<std::string> tag;
    std::string bytesDown;
    std::string bytesUp;
    std::string serviceName;
    bool serviceRecognized = false;
    std::optional<std::string> serviceDescription;
    std::optional<std::string> endpointTag;
    int count = 0;
    int deniedCount = 0;
    std::int64_t lastSeenMs = 0;

    // "—", "just now", "42s ago", "5m ago", "3h ago", "2d ago".
    std::string lastSeenLabel() const;
    std::string lastSeenLabel(std::int64_t nowMs) const;
    // The name to show: the host name, else a recognised service, else the address.
    std::string title() const;
    // Whether the site-blocking proxy could enforce a host rule here: the host
    // name was learned from the handshake and the application is a browser.
    bool canProxyEnforceHost(std::string_view bundleId) const;

    friend bool operator==(const FlowVM&, const FlowVM&) = default;
};

// One application with all its live flows.
struct AppGroupVM {
    // The signing identifier, or "|" and the process name, escaped as in
    // FlowVM::id: unique, and the same in every snapshot.
    std::string id;
    std::string name;
    std::string monogram;
    ThemeColor tint;
    std::optional<std::string> iconIdentity;
    std::string signer;
    // The group has a code-signing identifier ("signed" is a C++ keyword).
    bool isSigned = false;
    bool identityVerified = false;
    std::optional<std::string> identityNote;
    std::string bundleId;
    // The application-wide rule: true allowed, false blocked.
    std::optional<bool> decision;
    std::optional<std::string> familyRoot;
    MonitorSection section = MonitorSection::otherApplications;
    std::string categoryLabel;
    std::optional<std::string> appDescription;
    std::optional<std::string> vendor;
    std::optional<std::string> roleLine;
    bool isRecognized = false;
    std::vector<FlowVM> flows;
    std::string downTotal;
    std::string upTotal;

    // How rule sentences name the application.
    std::string ruleTargetPhrase() const;
    // What an application-wide rule covers.
    std::string ruleScopeNote() const;
    std::string denyHelp() const;
    // The decision badge's help text; empty without a decision.
    std::string decisionBadgeHelp() const;
};

// One country dot of the connection map.
struct MapPoint {
    // New for every point built.
    shared::Uuid id = shared::Uuid::random();
    double lat = 0;
    double lon = 0;
    std::string country;
    FlowStatus status = FlowStatus::allow;
    int count = 0;
};

}  // namespace brackenfold::app
