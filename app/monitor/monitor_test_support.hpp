#pragma once

// For the monitor's tests: groups and endpoints as the live view data
// builds them, made by hand so each test shows only what it is about.

#include <string>
#include <utility>
#include <vector>

#include "app/services/live/monitor_records.hpp"

namespace brackenfold::app::testing {

inline FlowVM endpoint(const std::string& appId, std::string host, std::string ip,
                       FlowStatus status = FlowStatus::allow, int port = 443) {
    FlowVM flow;
    flow.id = appId + "|" + host + "|" + ip + "|" + std::to_string(port) + "|TCP";
    flow.host = host.empty() ? ip : host;
    if (!host.empty()) flow.hostname = host;
    flow.ip = ip;
    flow.rawIP = std::move(ip);
    flow.port = port;
    flow.proto = "TCP";
    flow.status = status;
    if (status == FlowStatus::deny) flow.tag = "Blocked";
    flow.count = 1;
    flow.deniedCount = status == FlowStatus::deny ? 1 : 0;
    return flow;
}

inline AppGroupVM group(std::string id, std::string name, MonitorSection section, std::vector<FlowVM> flows) {
    AppGroupVM group;
    group.id = id;
    group.name = std::move(name);
    group.isSigned = id.find('.') != std::string::npos;
    if (group.isSigned) group.signer = group.bundleId = id;
    group.section = section;
    group.flows = std::move(flows);
    group.downTotal = "1.0 KB";
    group.upTotal = "512 B";
    return group;
}

}  // namespace brackenfold::app::testing
