/*
 * Converts the core's report card into the one the report screen holds. Two things change on the
 * way: unsigned 64-bit counts are capped to the signed range, and each highlighted program gets
 * its display name.
 */
#include "app/records/report/report_card_vm.hpp"

#include <algorithm>
#include <limits>

#include "app/services/live/program_name.hpp"

namespace brackenfold::app {
namespace {

std::int64_t saturated(std::uint64_t count) {
    // The limit is compared as an unsigned number; after `min` the value fits, so the cast back
    // keeps it: 5 stays 5, 2^63 becomes 2^63 - 1.
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(count, largest));
}

std::optional<ReportCardVM::AppLine> line(const std::optional<nerit::AppCount>& count) {
    if (!count) return std::nullopt;
    // Named as every other screen names the program; the core's name stands
    // in for the process name, which it is without an identifier.
    return ReportCardVM::AppLine{.app = programName(count->signing_id.value_or(""), count->app),
                                 .count = saturated(count->count)};
}

}  // namespace

ReportCardVM ReportCardVM::from(const nerit::ReportCard& card) {
    // The fields without `saturated` need no cap: braces refuse a narrowing conversion, so an
    // unsigned 64-bit field would not compile here.
    ReportCardVM vm{
        .totalConns = saturated(card.total_conns),
        .distinctApps = card.distinct_apps,
        .blocked = saturated(card.blocked),
        .distinctTrackers = card.distinct_trackers,
        .windowDays = card.window_days,
        .topTalker = line(card.top_talker),
        .topTrackerMagnet = line(card.top_tracker_magnet),
        .perDay = {},
    };
    // `perDay` was set to {} above because its default is seven zeros, and appending to those
    // would give 14 entries.
    vm.perDay.reserve(card.per_day.size());
    for (const std::uint64_t day : card.per_day) vm.perDay.push_back(saturated(day));
    return vm;
}

const ReportCardVM& ReportCardVM::empty() {
    // Built on the first call and shared from then on; the language makes that first call safe
    // from several threads.
    static const ReportCardVM card = from(nerit::ReportCard::empty());
    return card;
}

}  // namespace brackenfold::app
