#pragma once

// Every line the proxy writes to the system log, worded in one place.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/log/unified_log.hpp"
#include "proxy/proxy_rules.hpp"

namespace brackenfold::proxy::lines {

std::string startFailed(std::string_view error);
std::string started(std::size_t denyRules);
std::string stopped(std::int64_t reason, std::size_t tcpRelays, std::size_t udpRelays);
// Empty for an accepted document; the error line otherwise.
std::string rulesNotLoaded(const ProxyRules::LoadOutcome& outcome);
std::string rulesLoaded(std::size_t denyRules);

std::string interceptTcp(std::string_view signer, std::string_view host, std::string_view port);
std::string upstreamReady(std::string_view remoteHost);
std::string flowOpen(std::string_view remoteHost);
std::string tlsServerName(std::string_view serverName, bool blocked);
// A browser's every connection names its server: only a block is news.
platform::log::Level serverNameLevel(bool blocked);
// `leftOut`: flows closed the same way since the last such line, left
// unwritten.
std::string helloDeadlinePassed(std::string_view remoteHost, std::size_t leftOut);
std::string helloUnreadable(std::string_view remoteHost, std::size_t leftOut);
std::string relayFailed(std::string_view context, std::string_view remoteHost, std::string_view error);

std::string interceptUdp(std::string_view signer);
std::string quicServerName(std::string_view serverName, bool blocked);
std::string udpRelayFailed(std::string_view context, std::string_view error);

}  // namespace brackenfold::proxy::lines
