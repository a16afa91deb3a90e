/*
 * Builds a whole daemon around a simulated framework and lets a test drive it step by step. A test
 * writes rules and adds processes, calls start(), offers flows, moves time with advance() and then
 * reads the results. Starting, stopping and offering run the dispatcher until it is idle, so their
 * effects can be checked on return. One manual clock serves the dispatcher, the provider, the
 * diagnostics log and the history reader, which keeps their times consistent.
 */
#pragma once

// The filter daemon in a test: a temporary shared directory, virtual time,
// an in-process notification centre, a simulated framework and a simulated
// code-identity table, with helpers that read what the daemon left behind
// (diagnostics lines, flows.json, history.db) the way the app would.

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ffi/history_store.hpp"
#include "filter/filter_data_provider.hpp"
#include "filter/history_keeper.hpp"
#include "platform/code_identity/audit_token.hpp"
#include "platform/code_identity/simulated_code_identity.hpp"
#include "platform/content_filter/simulated_framework.hpp"
#include "platform/dispatch/manual_dispatcher.hpp"
#include "platform/log/capturing_sink.hpp"
#include "platform/notify/simulated_center.hpp"
#include "platform/paths/temporary_location.hpp"
#include "shared/diagnostic_log.hpp"
#include "shared/shared_store.hpp"

namespace brackenfold::filter::testing {

using namespace std::chrono_literals;
using platform::content_filter::FilterFlow;
using platform::content_filter::FlowUuid;
using Disposition = platform::content_filter::SimulatedFramework::Disposition;

// Rules documents as the app writes them.
inline std::string rulesDocument(std::string_view defaultPolicy, std::string_view rules = "") {
    // Both arguments are pasted in unescaped, and several rules need their commas from the caller.
    // "SilentAllow" alone gives {"default":"SilentAllow","rules":[]}.
    return R"({"default":")" + std::string(defaultPolicy) + R"(","rules":[)" + std::string(rules) + "]}";
}
inline std::string denyRule(std::string_view signingId) {
    return R"({"process":{"Signature":")" + std::string(signingId) + R"("},"scope":"AnyEndpoint","action":"Deny"})";
}
// Like denyRule, but limited to one host, so the same program's flows to other hosts are left to
// the remaining rules or the default.
inline std::string denyHostRule(std::string_view signingId, std::string_view host) {
    return R"({"process":{"Signature":")" + std::string(signingId) + R"("},"scope":{"Host":")" + std::string(host) +
           R"("},"action":"Deny"})";
}

// A file that cannot be opened reads as an empty string, so a caller that must tell missing from
// empty has to check for existence itself.
inline std::string contentOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A flow as the framework would offer it; `pid` absent means no token.
struct FlowFacts {
    // Without a token the provider judges the flow at once as an unknown program. With one, a flow
    // whose identity is not cached yet is paused first and judged after the examination.
    std::optional<std::int32_t> pid;
    std::string address = "198.51.100.7";
    std::string port = "443";
    std::optional<std::string> hostname;
    std::int32_t protocol = 6;
};

class FilterWorld {
public:
    FilterWorld() {
        // As an installed system has it; the diagnostics log never makes it.
        store.ensureSharedDirWritable();
        // The factory captures `this`, so a world has to stay where it was built: in a copy it
        // would still refer to the members of the first.
        framework->install([this](platform::content_filter::FilterFramework& host) {
            return FilterDataProvider::create({
                .dispatcher = dispatcher,
                .clock = clock,
                .framework = host,
                .codeIdentity = codeIdentity,
                .sharedStore = store,
                .center = center,
                .diag = diag,
                .logSink = unifiedLog,
                .version = "2.4.0 (118)",
            });
        });
    }

    // A process whose code identifies itself.
    void addProcess(std::int32_t pid, std::string signingId, std::optional<std::string> team = std::nullopt) {
        // The pid is the link: a flow offered with the same pid carries a token made from it,
        // which leads to this identity.
        codeIdentity.add({.pid = pid,
                          .identity = platform::code_identity::CodeIdentity{
                              .identifier = std::move(signingId), .teamIdentifier = std::move(team),
                              .platformBinary = false}});
    }

    void start() {
        framework->start();
        dispatcher->runUntilIdle();
    }
    void stop(platform::content_filter::StopReason reason) {
        framework->stop(reason);
        dispatcher->runUntilIdle();
    }

    // Only builds the flow and takes the next identifier, so a test can alter fields FlowFacts
    // lacks before passing it to offerFlow().
    FilterFlow flow(const FlowFacts& facts) {
        FilterFlow made{.identifier = framework->nextFlowIdentifier(),
                        .remoteEndpoint = platform::content_filter::HostEndpoint{facts.address, facts.port},
                        .remoteHostname = facts.hostname,
                        .socketProtocol = facts.protocol};
        if (facts.pid) made.sourceAppAuditToken = platform::code_identity::makeAuditToken({.pid = *facts.pid});
        return made;
    }
    // Offers the flow and lets everything that is due run.
    FlowUuid offer(const FlowFacts& facts) { return offerFlow(flow(facts)); }
    FlowUuid offerFlow(FilterFlow made) {
        framework->offerFlow(made);
        dispatcher->runUntilIdle();
        return made.identifier;
    }
    // Only for a flow that was offered: the framework's record is dereferenced without a check.
    Disposition dispositionOf(const FlowUuid& uuid) const { return framework->flow(uuid)->disposition; }

    // Runs what falls due on the way, without real waiting: 60s covers thirty of the provider's
    // 2-second ticks.
    void advance(std::chrono::nanoseconds by) { dispatcher->advance(by); }

    // Every diagnostics line so far as "<level>/<event>: <message>", oldest first.
    std::vector<std::string> diagnostics() {
        // Lines are read back from the shared directory, so those still held by the log have to be
        // written out first.
        diag->flushNow(0ms);
        std::vector<std::string> lines;
        for (const auto& entry : shared::DiagnosticLog::readMerged(location())) {
            std::string level(shared::levelLabel(entry.level));
            // Cuts the padding off the label: "INFO " has its last other character at 3, so
            // erasing from 4 leaves "INFO". A label of spaces alone becomes empty, as npos + 1 is
            // 0.
            level.erase(level.find_last_not_of(' ') + 1);
            // Goes through unsigned char because std::tolower is undefined for negative values
            // other than EOF.
            for (auto& c : level) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            lines.push_back(level + "/" + entry.event + ": " + entry.message);
        }
        return lines;
    }
    std::vector<std::string> unifiedLogLines() const {
        std::vector<std::string> lines;
        for (const auto& record : unifiedLog->records()) lines.push_back(record.message);
        return lines;
    }

    // A list that cannot be read looks the same as an empty one here; contentOf() on flows.json
    // tells them apart.
    std::vector<shared::SharedFlow> publishedFlows() const { return store.readFlows().value_or(std::vector<shared::SharedFlow>{}); }
    std::optional<shared::SharedFlow> publishedFlow(std::uint64_t id) const {
        for (const auto& published : publishedFlows()) {
            if (published.id == id) return published;
        }
        return std::nullopt;
    }

    std::filesystem::path databasePath() const { return store.historyDirectoryPath() / nerit::history::file_name; }
    // The history rows as the app reads them, newest first.
    std::vector<nerit::FlowSnapshot> historyRows() const {
        // Opened anew on each call and read-only, so it shows what has been persisted by then and
        // cannot change it.
        nerit::HistoryStore reader(databasePath().string(), nerit::HistoryOpenMode::ReadOnly,
                                   nerit::history::OpenOptions{.clock = clock});
        return reader.query({.limit = 5000});
    }

    const platform::paths::SharedLocation& location() const { return temporary.location(); }

    // Stays ahead of `store` and `diag`, which take their location from it. Members are destroyed
    // in reverse, so it also outlives them.
    platform::paths::TemporaryLocation temporary;
    // A fixed starting instant, so times recorded in a test do not depend on when it runs.
    std::shared_ptr<nerit::flow::ManualClock> clock = std::make_shared<nerit::flow::ManualClock>(
        nerit::flow::Instant(std::chrono::milliseconds(1'741'946'400'000)));
    // Needs `clock` declared before it, and has to come before `diag`, `codeIdentity` and
    // `framework`, which are built with it.
    std::shared_ptr<platform::dispatch::ManualDispatcher> dispatcher =
        std::make_shared<platform::dispatch::ManualDispatcher>(clock);
    platform::notify::SimulatedCenter center;
    shared::SharedStore store{temporary.location(), center};
    std::shared_ptr<shared::DiagnosticLog> diag = shared::DiagnosticLog::create(
        shared::DiagnosticSubsystem::extensionFilter, {.location = temporary.location(), .dispatcher = dispatcher, .clock = clock});
    std::shared_ptr<platform::log::CapturingSink> unifiedLog = std::make_shared<platform::log::CapturingSink>();
    platform::code_identity::SimulatedCodeIdentity codeIdentity{dispatcher};
    // Last, so it is destroyed first, while the store, centre and identities that its factory
    // handed to the provider by reference still exist.
    std::shared_ptr<platform::content_filter::SimulatedFramework> framework =
        platform::content_filter::SimulatedFramework::create(dispatcher);
};

}  // namespace brackenfold::filter::testing
