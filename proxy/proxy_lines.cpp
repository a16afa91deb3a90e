/*
 * Builds the text of the proxy's log lines and leaves the writing to the callers. Most functions
 * only join fixed wording with their arguments; the TCP and QUIC server name lines share one
 * helper, as do the two lines limited to one an interval. Nothing here keeps state, so counts such
 * as the rules in force or the lines left out come from the caller.
 */
#include "proxy/proxy_lines.hpp"

namespace brackenfold::proxy::lines {

namespace {

// Copies the parts into a new string, so the views need to live only for the call. Numbers must be
// turned into text first.
std::string joined(std::initializer_list<std::string_view> parts) {
    std::string line;
    for (const auto part : parts) line += part;
    return line;
}

// The prefix brings its own trailing space: "SNI " with a.example, not blocked, gives "SNI
// a.example → allow".
std::string serverNameLine(std::string_view prefix, std::string_view serverName, bool blocked) {
    return joined({prefix, serverName, blocked ? " → BLOCK (matched deny rule) — dropping flow" : " → allow"});
}

// A line written at most once an interval, with the count of those left
// out since the last one.
std::string pacedLine(std::string line, std::size_t leftOut) {
    // A count of zero leaves the line bare; 3 adds " (and 3 more since the last such line)".
    if (leftOut == 0) return line;
    return line + " (and " + std::to_string(leftOut) + " more since the last such line)";
}

}  // namespace

std::string startFailed(std::string_view error) { return joined({"startProxy failed: ", error}); }

std::string started(std::size_t denyRules) {
    return "transparent proxy started — intercepting TCP:443 and UDP:443, enforcing " + std::to_string(denyRules) +
           " deny rules";
}

std::string stopped(std::int64_t reason, std::size_t tcpRelays, std::size_t udpRelays) {
    return "transparent proxy stopped: reason " + std::to_string(reason) + " (" + std::to_string(tcpRelays) +
           " TCP + " + std::to_string(udpRelays) + " UDP relays torn down)";
}

std::string rulesNotLoaded(const ProxyRules::LoadOutcome& outcome) {
    // The count is that of the rules still in force, not of the document that failed to load.
    const auto kept = " — keeping the " + std::to_string(outcome.denyRules) + " deny rules in force";
    switch (outcome.load) {
        case ProxyRules::Load::accepted: return {};
        case ProxyRules::Load::rejected: return "rules document rejected" + kept;
        case ProxyRules::Load::unread: return "rules document could not be read" + kept;
    }
    // Reached only by a value that none of the cases lists; it yields the same empty line as an
    // accepted document.
    return {};
}

std::string rulesLoaded(std::size_t denyRules) {
    return "rules loaded — " + std::to_string(denyRules) + " deny rules in force";
}

std::string interceptTcp(std::string_view signer, std::string_view host, std::string_view port) {
    return joined({"intercept TCP ", signer, " → ", host, ":", port});
}

std::string upstreamReady(std::string_view remoteHost) {
    return joined({"upstream .ready [", remoteHost, "] — opening flow"});
}

std::string flowOpen(std::string_view remoteHost) { return joined({"flow open [", remoteHost, "] — pumping"}); }

std::string tlsServerName(std::string_view serverName, bool blocked) {
    return serverNameLine("SNI ", serverName, blocked);
}

// Takes the same flag as the server name lines, and a caller must pass the same value to both for
// wording and level to agree.
platform::log::Level serverNameLevel(bool blocked) {
    return blocked ? platform::log::Level::notice : platform::log::Level::debug;
}

// The count leaves out the event being written. With PacedLines' interval of 60 seconds, events at
// 0, 10, 20 and 60 seconds give a bare line at 0 and one at 60 that reports 2 more.
std::string helloDeadlinePassed(std::string_view remoteHost, std::size_t leftOut) {
    return pacedLine(joined({"no ClientHello in time [", remoteHost, "] — closing flow"}), leftOut);
}

std::string helloUnreadable(std::string_view remoteHost, std::size_t leftOut) {
    return pacedLine(joined({"unreadable ClientHello [", remoteHost, "] — refusing flow"}), leftOut);
}

// The context follows "relay " directly, so it should read as the step that failed.
std::string relayFailed(std::string_view context, std::string_view remoteHost, std::string_view error) {
    return joined({"relay ", context, " [", remoteHost, "]: ", error});
}

std::string interceptUdp(std::string_view signer) { return joined({"intercept UDP/QUIC ", signer}); }

std::string quicServerName(std::string_view serverName, bool blocked) {
    return serverNameLine("QUIC SNI ", serverName, blocked);
}

// Unlike the TCP line, this one names no remote host, so the context and the error are all that
// tell one failure from another.
std::string udpRelayFailed(std::string_view context, std::string_view error) {
    return joined({"udp relay ", context, ": ", error});
}

}  // namespace brackenfold::proxy::lines
