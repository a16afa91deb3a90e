/*
 * Gives a test the surroundings of a rule store: short builders for rules, the core's own export
 * to compare written documents with, and a world of temporary directories, simulated notifications
 * and a hand-driven clock. A test prepares the shared and mirror files, calls makeStore, then
 * reads back the files or the number of posts. The store works on the world's own members through
 * pointers, so the world must outlive it.
 */
#pragma once

// For tests: a rule store on a temporary shared directory whose
// writability a test can take away and give back, on virtual time.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/services/diagnostics/log_capture.hpp"
#include "app/services/rules/rule_store.hpp"
#include "core/ffi/nerit_firewall.hpp"
#include "platform/dispatch/manual_dispatcher.hpp"
#include "platform/notify/simulated_center.hpp"
#include "platform/paths/temporary_location.hpp"
#include "shared/shared_store.hpp"
#include "shared/test_support.hpp"

namespace brackenfold::app::testing {

namespace fs = std::filesystem;

inline StoredRule signature(std::string id, StoredRule::Scope scope, bool allow) {
    return {{StoredRule::Process::Signature{std::move(id)}}, std::move(scope), allow};
}
inline StoredRule family(std::string root, StoredRule::Scope scope, bool allow) {
    return {{StoredRule::Process::SignatureFamily{std::move(root)}}, std::move(scope), allow};
}
inline StoredRule::Scope any() { return {StoredRule::Scope::AnyEndpoint{}}; }
inline StoredRule::Scope host(std::string h) { return {StoredRule::Scope::Host{std::move(h)}}; }
inline StoredRule::Scope suffix(std::string s) { return {StoredRule::Scope::DomainSuffix{std::move(s)}}; }
inline StoredRule::Scope port(std::uint16_t p) { return {StoredRule::Scope::Port{p}}; }
inline StoredRule::Scope ip(std::string a) { return {StoredRule::Scope::RemoteIp{std::move(a)}}; }

// What the core itself writes for these rules: the one form a written
// document must have, byte for byte.
inline std::string coreExport(const std::vector<StoredRule>& rules,
                              nerit::DefaultPolicyKind policy = nerit::DefaultPolicyKind::SilentAllow) {
    // A new firewall for each call keeps rules from an earlier export out of this one.
    nerit::NeritFirewall firewall(policy);
    for (const auto& rule : rules) firewall.add_rule(rule.toRuleSpec());
    return firewall.export_rules();
}

class RulesWorld {
public:
    RulesWorld() { fs::create_directories(sharedDirectory()); }

    // The shared directory sits under `blocker`: while that is a plain file
    // nothing can be created below it, even for root.
    void makeUnwritable() {
        // The whole tree goes, including any shared document already written. The mirror lies
        // outside `blocker` and survives.
        fs::remove_all(temporary.root() / "blocker");
        shared::testing::writeFile(temporary.root() / "blocker", "not a directory");
    }
    void makeWritable() {
        // Call this after makeUnwritable: remove deletes a plain file or an empty directory, and
        // throws on `blocker` while it still holds `shared`. The shared directory comes back
        // empty, without its earlier document.
        fs::remove(temporary.root() / "blocker");
        fs::create_directories(sharedDirectory());
    }

    fs::path sharedDirectory() const { return temporary.root() / "blocker" / "shared"; }
    fs::path sharedDocument() const { return sharedDirectory() / "rules.json"; }
    // This directory must stay the same as the appGroupContainer given to `store` below, or tests
    // would prepare a mirror the store does not look at.
    fs::path mirrorDocument() const { return temporary.root() / "mirror" / "rules.json"; }

    void writeShared(const std::string& text) { shared::testing::writeFile(sharedDocument(), text); }
    void writeMirror(const std::string& text) {
        // Unlike the shared directory, the mirror's is not made by the constructor, so a new world
        // starts without one.
        fs::create_directories(mirrorDocument().parent_path());
        shared::testing::writeFile(mirrorDocument(), text);
    }
    std::string sharedText() const { return shared::testing::contentOf(sharedDocument()); }
    int posts() const { return center.postCount(shared::SharedStore::rulesChangedNotification()); }

    std::unique_ptr<RuleStore> makeStore() {
        return std::make_unique<RuleStore>(
            RuleStore::Services{.sharedStore = &store, .log = &capture.log(), .dispatcher = dispatcher});
    }

    // The order of these members matters, because they are constructed from the top: `store` takes
    // its paths from `temporary` and is handed `center`, and `dispatcher` takes `clock`. Moving a
    // user above what it uses would read an object not yet constructed.
    platform::paths::TemporaryLocation temporary;
    platform::notify::SimulatedCenter center;
    shared::SharedStore store{platform::paths::SharedLocation{
                                  .directory = sharedDirectory(),
                                  .groupName = temporary.location().groupName,
                                  .appGroupContainer = temporary.root() / "mirror",
                              },
                              center};
    LogCapture capture;
    // Time starts at a fixed instant, so results that depend on it repeat from run to run; clock
    // and dispatcher share this one object.
    std::shared_ptr<nerit::flow::ManualClock> clock = std::make_shared<nerit::flow::ManualClock>(
        nerit::flow::Instant(std::chrono::milliseconds(1'741'940'813'000)));
    std::shared_ptr<platform::dispatch::ManualDispatcher> dispatcher =
        std::make_shared<platform::dispatch::ManualDispatcher>(clock);
};

}  // namespace brackenfold::app::testing
