/*
 * Turns a database answer into values ready for the screen. historyPageOf converts the totals,
 * then passes the snapshots one by one, in the answer's order, to historyRowOf, which leaves the
 * byte texts and the status to LiveData. Nothing is kept between calls, and the country lookup
 * comes from the caller.
 */
#include "app/records/history/history_rows.hpp"

#include <limits>

#include "app/services/live/live_data.hpp"
#include "app/services/live/program_name.hpp"
#include "app/services/live/theme_palette.hpp"

namespace brackenfold::app {
namespace {

std::string_view protoText(nerit::ProtoKind proto) {
    switch (proto) {
        case nerit::ProtoKind::Tcp: return "TCP";
        case nerit::ProtoKind::Udp: return "UDP";
        case nerit::ProtoKind::Other: break;
    }
    return "OTHER";
}

// These words are the input of LiveData::status in historyRowOf, so rewording one can change a
// row's status and its blocked flag.
std::string_view stateText(nerit::FlowStateKind state) {
    switch (state) {
        case nerit::FlowStateKind::Pending: return "pending";
        case nerit::FlowStateKind::Allowed: return "allowed";
        case nerit::FlowStateKind::Denied: return "denied";
        case nerit::FlowStateKind::Closed: break;
    }
    return "closed";
}

// A missing time stays missing instead of turning into 0, which would read as the epoch itself.
std::optional<double> seconds(const std::optional<std::int64_t>& ms) {
    if (!ms) return std::nullopt;
    return static_cast<double>(*ms) / 1000.0;
}

}  // namespace

std::string HistoryRowVM::endpoint() const {
    const auto portText = std::to_string(port);
    // Only an address has a colon; host names never do.
    if (host.find(':') != std::string::npos) return "[" + host + "]:" + portText;
    return host + ":" + portText;
}

std::string historyDisplayName(std::string_view process, const std::optional<std::string>& signingId) {
    std::string name = programName(signingId.value_or(""), process);
    return name.empty() ? "Unknown" : name;
}

// Works from the display name already in the row, as the raw process name is not kept there.
int historyTintIndex(const HistoryRowVM& row) {
    return programTintIndex(row.signingId.value_or(""), row.app, static_cast<int>(theme::monogramPalette.size()));
}

HistoryRowVM historyRowOf(const nerit::FlowSnapshot& snapshot, const CountryOf& countryOf) {
    HistoryRowVM row;
    row.id = snapshot.flow_id;
    row.app = historyDisplayName(snapshot.process_name, snapshot.signing_id);
    // Rows that differ only in an empty against a missing identifier thus compare equal.
    if (snapshot.signing_id && !snapshot.signing_id->empty()) row.signingId = snapshot.signing_id;
    row.host = snapshot.remote_host && !snapshot.remote_host->empty() ? *snapshot.remote_host : snapshot.remote_ip;
    row.ip = snapshot.remote_ip;
    row.port = snapshot.remote_port;
    row.proto = protoText(snapshot.proto);
    row.status = LiveData::status(stateText(snapshot.state));
    // Derived from the mapped status, so the two fields cannot contradict each other.
    row.blocked = row.status == FlowStatus::deny;
    row.bytesDown = LiveData::bytes(snapshot.bytes_in);
    row.bytesUp = LiveData::bytes(snapshot.bytes_out);
    row.lastSeen = static_cast<double>(snapshot.last_seen_ms) / 1000.0;
    // The lookup uses the address even where a host name is shown; without a country both geo
    // fields stay empty.
    if (const auto country = countryOf(snapshot.remote_ip)) {
        row.geoFlag = country->flag;
        row.geoName = country->name;
    }
    return row;
}

HistorySummaryVM historySummaryOf(const nerit::HistorySummary& summary) {
    // The count is capped before the cast, because a bare cast would turn 2^64 - 1 into -1.
    constexpr auto widest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return {
        .totalRows = static_cast<std::int64_t>(std::min(summary.total_rows, widest)),
        .oldest = seconds(summary.oldest_ms),
        .newest = seconds(summary.newest_ms),
        .bytesDown = LiveData::bytes(summary.bytes_in),
        .bytesUp = LiveData::bytes(summary.bytes_out),
    };
}

// The outcome is copied as it is and does not steer the conversion: rows and totals come from
// whatever the answer holds.
HistoryPage historyPageOf(const nerit::HistoryAnswer& answer, const CountryOf& countryOf) {
    HistoryPage page{.summary = historySummaryOf(answer.summary), .outcome = answer.outcome};
    page.rows.reserve(answer.rows.size());
    for (const auto& snapshot : answer.rows) page.rows.push_back(historyRowOf(snapshot, countryOf));
    return page;
}

}  // namespace brackenfold::app
