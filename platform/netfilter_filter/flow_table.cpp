/*
 * Remembers each connection from its first packet to its verdict, and holds the packets that
 * arrive in between. admit tells the caller what to do with a packet; for a new flow it gives a
 * UUID, under which answer, resume or abandon later settles the flow and returns the held packets
 * with their verdict. Entries are found by key or, through a second map, by UUID, and both maps
 * change together. Flows to be reported live in a third map of their own and stay there after
 * their decision is swept or forgotten, until takeReported. Public methods take the mutex; decide,
 * erase and sweep expect it to be held.
 */
#include "platform/netfilter_filter/flow_table.hpp"

#include <algorithm>
#include <utility>

namespace brackenfold::platform::netfilter_filter {

using content_filter::FlowUuid;
using content_filter::NewFlowVerdict;

namespace {

constexpr auto sweepInterval = std::chrono::seconds(10);

// The first whole multiple of `interval` after `now`: flows of one frequency
// fall due together, so that their counts are read in one pass an interval
// rather than a few every second.
Instant alignedAfter(Instant now, std::chrono::seconds interval) {
    // With an interval of 5 s, a time of 12 s gives 15 s, and exactly 15 s gives 20 s: the result
    // is always later than `now`.
    const auto periods = now.time_since_epoch() / interval;
    return Instant(interval * (periods + 1));
}

// Anything other than allow rejects, so a pause must be handled before it gets here, as answer and
// resume do.
PacketVerdict packetVerdictOf(const NewFlowVerdict& verdict) {
    return verdict.action == NewFlowVerdict::Action::allow ? PacketVerdict::accept : PacketVerdict::reject;
}

}  // namespace

std::chrono::seconds statisticsInterval(content_filter::StatisticsReportFrequency frequency) {
    switch (frequency) {
        case content_filter::StatisticsReportFrequency::none: break;
        case content_filter::StatisticsReportFrequency::low: return std::chrono::seconds(5);
        case content_filter::StatisticsReportFrequency::medium: return std::chrono::seconds(2);
        case content_filter::StatisticsReportFrequency::high: return std::chrono::seconds(1);
    }
    return std::chrono::seconds(0);
}

FlowTable::FlowTable(Options options) : options_(std::move(options)) {}

// Gives one of four outcomes: Hold for a flow still undecided, Apply for a known verdict, Decide
// for a new flow, and Refuse when too many flows are waiting.
FlowTable::Admission FlowTable::admit(const ConnectionKey& key, PacketTicket packet, std::uint64_t socketInode,
                                      PacketDirection direction, Instant now, HeaderOverhead overhead) {
    const std::lock_guard lock(mutex_);
    // Sweeps before the lookup, because the sweep may erase the very entry this packet would find.
    // Going over capacity triggers it without waiting for the interval.
    if (now >= nextSweep_ || decided_ > options_.decisionCapacity) sweep(now);

    if (const auto found = entries_.find(key); found != entries_.end()) {
        Entry& entry = found->second;
        if (entry.state != Entry::State::decided) {
            // Held whichever socket sent it; the inode is compared only once there is a verdict.
            entry.held.push_back(packet);
            return Hold{};
        }
        if (entry.socketInode == socketInode) {
            // Keeps a decision in use from expiring, since sweep goes by the last packet.
            entry.lastPacket = now;
            return Apply{entry.verdict};
        }
        // Another socket took the tuple over: a new connection.
        erase(key);
    }
    // Checked after the lookup, so a full table turns away new flows only; packets of known ones
    // are still held or answered.
    if (pending_ >= options_.pendingCapacity) return Refuse{};

    const FlowUuid uuid = options_.makeUuid();
    // The first packet is held from the start, so the release that settles the flow includes it.
    entries_.insert_or_assign(key, Entry{.uuid = uuid, .direction = direction, .overhead = overhead,
                                         .socketInode = socketInode, .held = {packet}, .lastPacket = now});
    byUuid_.insert_or_assign(uuid, key);
    ++pending_;
    return Decide{uuid};
}

std::optional<FlowTable::Release> FlowTable::answer(const FlowUuid& uuid, const NewFlowVerdict& verdict, Instant now) {
    const std::lock_guard lock(mutex_);
    const auto key = byUuid_.find(uuid);
    if (key == byUuid_.end()) return std::nullopt;  // released by a stop meanwhile
    Entry& entry = entries_.at(key->second);
    if (entry.state != Entry::State::deciding) return std::nullopt;
    // A final verdict settles the flow even if an early resume was stored; that one is then never
    // used.
    if (verdict.action != NewFlowVerdict::Action::pause) return decide(key->second, entry, verdict, now);
    entry.state = Entry::State::paused;
    // A resume can overtake the pause it belongs to. If resume(allow) came while the flow was
    // still deciding, it was stored, and the pause arriving now is settled with that allow at
    // once.
    if (const auto early = std::exchange(entry.earlyResume, std::nullopt)) {
        return decide(key->second, entry, *early, now);
    }
    return std::nullopt;
}

std::optional<FlowTable::Release> FlowTable::resume(const FlowUuid& uuid, const NewFlowVerdict& verdict, Instant now) {
    const std::lock_guard lock(mutex_);
    const auto key = byUuid_.find(uuid);
    Entry* entry = key == byUuid_.end() ? nullptr : &entries_.at(key->second);
    // Counted as misplaced: an unknown UUID, a resume that itself says pause, a flow already
    // decided, and a second resume before the answer.
    const bool resumable = entry != nullptr && verdict.action != NewFlowVerdict::Action::pause &&
                           (entry->state == Entry::State::paused ||
                            (entry->state == Entry::State::deciding && !entry->earlyResume));
    if (!resumable) {
        ++misplacedResumes_;
        return std::nullopt;
    }
    if (entry->state == Entry::State::deciding) {
        entry->earlyResume = verdict;
        return std::nullopt;
    }
    return decide(key->second, *entry, verdict, now);
}

// Shared end of answer and resume. The state and both counters change together, because erase
// picks the counter to lower by the state.
FlowTable::Release FlowTable::decide(const ConnectionKey& key, Entry& entry, const NewFlowVerdict& verdict,
                                     Instant now) {
    entry.state = Entry::State::decided;
    entry.verdict = packetVerdictOf(verdict);
    entry.lastPacket = now;
    --pending_;
    ++decided_;
    // Empties the held list, so each packet is released once; later packets get the stored verdict
    // from admit.
    Release release{.verdict = entry.verdict, .packets = std::exchange(entry.held, {})};
    if (verdict.action == NewFlowVerdict::Action::allow && verdict.shouldReport) {
        const auto interval = statisticsInterval(verdict.statisticsReportFrequency);
        reported_.insert_or_assign(key, ReportedFlow{.uuid = entry.uuid, .key = key, .direction = entry.direction,
                                                     .overhead = entry.overhead, .statisticsInterval = interval,
                                                     .nextStatistics = alignedAfter(now, interval)});
    }
    return release;
}

std::optional<FlowTable::Release> FlowTable::abandon(const FlowUuid& uuid) {
    const std::lock_guard lock(mutex_);
    const auto key = byUuid_.find(uuid);
    if (key == byUuid_.end()) return std::nullopt;
    // Copied because erase removes the byUuid_ element that holds this key.
    const ConnectionKey connection = key->second;
    Entry& entry = entries_.at(connection);
    if (entry.state == Entry::State::decided) return std::nullopt;
    // Packets of an abandoned flow are dropped, not rejected. The flow is forgotten as well, so
    // its next packet starts a new decision.
    Release release{.verdict = PacketVerdict::drop, .packets = std::move(entry.held)};
    erase(connection);
    return release;
}

// Returns undecided packets without a verdict, which is left to the caller. Decided flows stay,
// and a late answer for a released flow finds no UUID and does nothing.
std::vector<PacketTicket> FlowTable::releaseAll() {
    const std::lock_guard lock(mutex_);
    std::vector<PacketTicket> packets;
    std::vector<ConnectionKey> undecided;
    for (auto& [key, entry] : entries_) {
        if (entry.state == Entry::State::decided) continue;
        packets.insert(packets.end(), entry.held.begin(), entry.held.end());
        undecided.push_back(key);
    }
    // Erased after the loop, since erasing inside it would invalidate the iterator in use.
    for (const auto& key : undecided) erase(key);
    return packets;
}

void FlowTable::erase(const ConnectionKey& key) {
    const auto found = entries_.find(key);
    if (found == entries_.end()) return;
    if (found->second.state == Entry::State::decided) {
        --decided_;
    } else {
        --pending_;
    }
    // Goes first, because the UUID is read from the entry that the next line destroys.
    byUuid_.erase(found->second.uuid);
    entries_.erase(found);
}

// Looks at decided entries only: undecided ones hold packets that must still be released.
void FlowTable::sweep(Instant now) {
    nextSweep_ = now + sweepInterval;
    std::vector<std::pair<Instant, ConnectionKey>> decided;
    for (const auto& [key, entry] : entries_) {
        if (entry.state == Entry::State::decided) decided.emplace_back(entry.lastPacket, key);
    }
    std::sort(decided.begin(), decided.end(),
              [](const auto& left, const auto& right) { return left.first < right.first; });
    // Over capacity, the oldest go down to three quarters of it.
    const std::size_t keep = decided.size() > options_.decisionCapacity ? options_.decisionCapacity * 3 / 4
                                                                         : decided.size();
    for (std::size_t i = 0; i < decided.size(); ++i) {
        const bool expired = decided[i].first + options_.decisionMemory <= now;
        if (expired || i < decided.size() - keep) erase(decided[i].second);
    }
}

std::vector<FlowTable::ReportedFlow> FlowTable::statisticsDue(Instant now) {
    const std::lock_guard lock(mutex_);
    std::vector<ReportedFlow> due;
    for (auto& [key, flow] : reported_) {
        if (flow.statisticsInterval.count() == 0 || flow.nextStatistics > now) continue;
        // Counted from `now` rather than from the missed time, so a late call yields one report
        // and no backlog: due at 10 s, interval 5 s, asked at 23 s, next at 25 s.
        flow.nextStatistics = alignedAfter(now, flow.statisticsInterval);
        due.push_back(flow);
    }
    return due;
}

// Totals replace the earlier ones rather than adding to them; flows that are not reported are
// ignored.
void FlowTable::noteTotals(const ConnectionKey& key, std::int64_t bytesIn, std::int64_t bytesOut) {
    const std::lock_guard lock(mutex_);
    if (const auto found = reported_.find(key); found != reported_.end()) {
        found->second.bytesIn = bytesIn;
        found->second.bytesOut = bytesOut;
    }
}

// Removes the flow as it returns it, so of several calls for one ending only the first gets it.
// This matters because a TCP connection can be reported finished repeatedly.
std::optional<FlowTable::ReportedFlow> FlowTable::takeReported(const ConnectionKey& key) {
    const std::lock_guard lock(mutex_);
    auto node = reported_.extract(key);
    if (!node) return std::nullopt;
    return std::move(node.mapped());
}

// Copies, so that the caller can work through the list without holding the lock.
std::vector<FlowTable::ReportedFlow> FlowTable::reportedFlows() const {
    const std::lock_guard lock(mutex_);
    std::vector<ReportedFlow> flows;
    for (const auto& [key, flow] : reported_) flows.push_back(flow);
    return flows;
}

// Leaves an undecided flow alone, as erasing it would lose its held packets. The reported flow is
// untouched; takeReported removes that.
void FlowTable::forget(const ConnectionKey& key) {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(key);
    if (found != entries_.end() && found->second.state == Entry::State::decided) erase(key);
}

namespace {

// Rehashed down only well below its size, so that the usual ups and downs
// of traffic never rehash.
template <typename Map>
bool shrinkToFit(Map& map) {
    constexpr std::size_t smallest = 1024;
    // A map of 4096 buckets is left alone with 513 elements (8 * 513 = 4104) and shrunk with 512
    // or fewer; 1024 buckets or fewer are never worth it.
    if (map.bucket_count() <= smallest || map.bucket_count() < 8 * map.size()) return false;
    map.rehash(0);
    return true;
}

}  // namespace

bool FlowTable::compact() {
    const std::lock_guard lock(mutex_);
    // Each result gets its own variable because || between the calls would skip the remaining maps
    // after the first that shrank.
    const bool entries = shrinkToFit(entries_);
    const bool uuids = shrinkToFit(byUuid_);
    const bool reported = shrinkToFit(reported_);
    return entries || uuids || reported;
}

std::size_t FlowTable::pendingFlows() const {
    const std::lock_guard lock(mutex_);
    return pending_;
}

std::size_t FlowTable::decidedFlows() const {
    const std::lock_guard lock(mutex_);
    return decided_;
}

// Can differ from decidedFlows: not every decided flow is reported, and a reported one outlives
// its decision.
std::size_t FlowTable::followedFlows() const {
    const std::lock_guard lock(mutex_);
    return reported_.size();
}

int FlowTable::misplacedResumes() const {
    const std::lock_guard lock(mutex_);
    return misplacedResumes_;
}

}  // namespace brackenfold::platform::netfilter_filter
