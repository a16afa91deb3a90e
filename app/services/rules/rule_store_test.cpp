/*
 * Starts RuleStore objects on a world of two rules documents, the shared one and the app's mirror,
 * and checks what loading, editing and retrying do to both. A test puts text, file times or an
 * unwritable directory in place first, because the store reads its documents in its constructor,
 * and then edits through the store. Results are read back from the files, the getters, the
 * captured log lines and the count of posts that wake the daemons. The 5 s retry runs when a test
 * advances the world's dispatcher. Expected text comes from coreExport, so file comparisons are
 * exact to the byte.
 */
#include "app/services/rules/rule_store.hpp"

#include <gtest/gtest.h>

#include "app/services/rules/rules_test_support.hpp"

namespace brackenfold::app {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using nerit::DefaultPolicyKind;

class RuleStoreTest : public ::testing::Test {
protected:
    // Returns a copy, so a vector taken earlier does not see lines logged later; take it after the
    // step under test.
    std::vector<std::string> messages() { return world_.capture.messages(); }
    // Matches the start of a line only, so a test can name the message and its first fields and
    // leave the fields after them open.
    static bool contains(const std::vector<std::string>& lines, const std::string& start) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
    }

    // GoogleTest builds a new fixture object for each test, so documents, clock and captured lines
    // are not carried from one test to the next.
    RulesWorld world_;
};

// Having no document is not a failed write: the store counts as synced, logs nothing and creates
// no file. An empty list alone must therefore not trigger a write at load.
TEST_F(RuleStoreTest, NoDocumentAnywhereStartsEmptyAndWritesNothing) {
    const auto store = world_.makeStore();
    EXPECT_TRUE(store->rules().empty());
    EXPECT_TRUE(store->lossless());
    EXPECT_TRUE(store->extensionSynced());
    EXPECT_FALSE(store->rulesFileRejected());
    EXPECT_EQ(store->defaultPolicy(), DefaultPolicyKind::SilentAllow);
    EXPECT_FALSE(fs::exists(world_.sharedDocument()));
    EXPECT_EQ(world_.posts(), 0);
    EXPECT_TRUE(messages().empty());
}

// Two launches over the same single rule. The first document is already byte for byte what the
// core exports, so loading neither writes nor posts; the second says the same in another form and
// is rewritten at load.
TEST_F(RuleStoreTest, TheCoresOwnFormIsLeftAloneAndAnyOtherFormIsRewrittenInIt) {
    const std::vector<StoredRule> rules = {signature("com.example.app", any(), false)};
    world_.writeShared(coreExport(rules, DefaultPolicyKind::SilentDeny));
    {
        // The inner block destroys this store before the second document is put in place, so two
        // stores never work on one directory.
        const auto store = world_.makeStore();
        EXPECT_EQ(store->rules(), rules);
        EXPECT_EQ(store->defaultPolicy(), DefaultPolicyKind::SilentDeny);
        EXPECT_TRUE(store->extensionSynced());
        EXPECT_EQ(world_.posts(), 0);
        EXPECT_EQ(messages(), std::vector<std::string>{
                                  "rule set loaded rules=1 default_policy=silentDeny posture=Lockdown lossless=yes"});
    }
    // Same rule and posture as before, but with "action" ahead of "scope" and other spacing. Only
    // the text differs from the export, which is enough to cause the rewrite.
    world_.writeShared(R"({ "rules": [ {"action": "Deny", "scope": "AnyEndpoint",
                             "process": {"Signature": "com.example.app"}} ], "default": "SilentDeny" })");
    const auto store = world_.makeStore();
    EXPECT_EQ(world_.sharedText(), coreExport(rules, DefaultPolicyKind::SilentDeny));
    EXPECT_EQ(shared::testing::contentOf(world_.mirrorDocument()), world_.sharedText());
    // The count covers both launches: 0 from the first and 1 from the rewrite.
    EXPECT_EQ(world_.posts(), 1);
}

// The allow and block rules differ only in their action, which is not part of a rule's id, so they
// repeat one id. From allow, other, block the result is other, block: the survivor stays at its
// own later position and does not move up to the earlier one's.
TEST_F(RuleStoreTest, RepeatedIdsKeepTheLastAndTheDocumentLosesTheEarlierOne) {
    const auto allow = signature("com.example.app", any(), true);
    const auto block = signature("com.example.app", any(), false);
    const auto other = signature("com.example.other", port(22), true);
    world_.writeShared(coreExport({allow, other, block}));
    const auto store = world_.makeStore();
    EXPECT_EQ(store->rules(), (std::vector<StoredRule>{other, block}));
    EXPECT_EQ(world_.sharedText(), coreExport({other, block}));
}

TEST_F(RuleStoreTest, RulesTheCoreCannotExpressAreDroppedCountedAndWrittenOut) {
    const auto kept = signature("com.example.app", host("example.com"), false);
    world_.writeShared(
        R"({"default":"SilentAllow","rules":[)"
        R"({"process":{"SignatureFamily":"com.example"},"scope":"AnyEndpoint","action":"Deny"},)"
        R"({"process":{"Signature":"com.example.app"},"scope":{"Host":"example.com"},"action":"Deny"},)"
        R"({"process":{"Signature":"x"},"scope":{"RemoteIp":"0.0.0.0"},"action":"Deny"}]})");
    const auto store = world_.makeStore();
    EXPECT_EQ(store->rules(), std::vector<StoredRule>{kept});
    EXPECT_EQ(store->droppedUnenforceableRules(), 2);
    EXPECT_EQ(world_.sharedText(), coreExport({kept}));
    EXPECT_TRUE(contains(messages(), "rules dropped \xE2\x80\x94 the core cannot express them dropped=2 kept=1"));
}

// An address rule on 0.0.0.0 still matches flows whose address could not be
// parsed, so it must not stay in force once the app has dropped it, even
// when nothing else is left to list.
TEST_F(RuleStoreTest, ADocumentWhoseEveryRuleWasDroppedIsStillRewritten) {
    world_.writeShared(
        R"({"default":"SilentAllow","rules":[)"
        R"({"process":{"Signature":"x"},"scope":{"RemoteIp":"0.0.0.0"},"action":"Deny"}]})");
    const auto store = world_.makeStore();
    EXPECT_TRUE(store->rules().empty());
    // The list is as empty as when no document exists, yet here a write must happen. The decision
    // to write has to rest on the document's text, not on whether any rules remain.
    EXPECT_EQ(world_.sharedText(), coreExport({}));
    EXPECT_TRUE(store->extensionSynced());
}

TEST_F(RuleStoreTest, ARejectedDocumentIsKeptAsideBeforeTheFirstWriteReplacesIt) {
    // The first 20 characters of a valid export followed by junk, so the text starts like a rules
    // document but cannot be read as one.
    const std::string rejected = coreExport({}).substr(0, 20) + "garbage";
    world_.writeShared(rejected);
    const auto store = world_.makeStore();
    EXPECT_TRUE(store->rulesFileRejected());
    EXPECT_TRUE(store->rules().empty());
    EXPECT_EQ(store->defaultPolicy(), DefaultPolicyKind::SilentAllow);
    // Loading alone must leave the refused bytes in place. Nothing has replaced them yet, which is
    // why no kept path is reported either.
    EXPECT_EQ(world_.sharedText(), rejected);
    EXPECT_FALSE(store->rejectedFileKeptAt());
    EXPECT_EQ(messages(), std::vector<std::string>{
                              "rules file rejected by the core \xE2\x80\x94 no user rules are in force path=" +
                              world_.sharedDocument().string() + " bytes=" + std::to_string(rejected.size()) +
                              " effect=\"starting with an empty rule set; the file is left on disk untouched\""});

    // With a refused document a posture change does not write. It is not held for later either:
    // the export after the add below is the silentAllow one, without the silentDeny asked for
    // here.
    store->setDefaultPolicy(DefaultPolicyKind::SilentDeny);
    EXPECT_EQ(world_.sharedText(), rejected);

    const auto rule = signature("com.example.app", any(), false);
    // The first edit that writes. The refused text has to be moved aside before the export goes
    // out, or the user's only copy of it would be lost.
    store->add(rule);
    const fs::path kept = world_.sharedDirectory() / "rules.json.rejected";
    EXPECT_EQ(shared::testing::contentOf(kept), rejected);
    EXPECT_EQ(store->rejectedFileKeptAt(), kept);
    EXPECT_EQ(world_.sharedText(), coreExport({rule}));
    // Stays true after a good write, because it records what happened at load and not the present
    // state of the file.
    EXPECT_TRUE(store->rulesFileRejected());
    EXPECT_TRUE(contains(messages(), "rejected rules file kept aside before it is replaced kept_at=" + kept.string()));

    // Kept once: later writes leave the copy alone.
    store->add(signature("com.example.other", any(), true));
    // Were the keeping repeated, the store's own export from the first add would take the place of
    // the refused text.
    EXPECT_EQ(shared::testing::contentOf(kept), rejected);
}

TEST_F(RuleStoreTest, ARejectedDocumentThatCannotBeKeptIsNotWrittenOver) {
    // Well-formed JSON, but a rule without any fields makes the core refuse the whole document. A
    // rule with an unknown process is milder: that document loads as lossy.
    const std::string rejected = "{\"default\":\"SilentAllow\",\"rules\":[{}]}";
    world_.writeShared(rejected);
    // A directory with something in it now holds the name the refused copy would get, so a file
    // cannot be put there and keeping it aside fails.
    fs::create_directories(world_.sharedDirectory() / "rules.json.rejected" / "occupied");
    const auto store = world_.makeStore();
    // Counted after loading, so the check below measures the add alone.
    const int postsBefore = world_.posts();
    store->add(signature("com.example.app", any(), false));
    EXPECT_EQ(world_.sharedText(), rejected);
    EXPECT_FALSE(store->extensionSynced());
    EXPECT_EQ(store->rules().size(), 1u);
    // Only the shared file waits: the edit reaches the mirror and the daemons are told.
    EXPECT_EQ(shared::testing::contentOf(world_.mirrorDocument()), coreExport(store->rules()));
    EXPECT_EQ(world_.posts(), postsBefore + 1);

    // Frees the name. The next retry, 5 s on, must do both steps in order: keep the refused text,
    // then write the export.
    fs::remove_all(world_.sharedDirectory() / "rules.json.rejected");
    world_.dispatcher->advance(5s);
    EXPECT_TRUE(store->extensionSynced());
    EXPECT_EQ(shared::testing::contentOf(world_.sharedDirectory() / "rules.json.rejected"), rejected);
    EXPECT_EQ(world_.sharedText(), coreExport(store->rules()));
}

// One copy the core refuses must not hide the other: the user's rules and
// posture load from the good copy, and no edit writes over a refused copy
// before it is kept aside beside itself.
TEST_F(RuleStoreTest, ARefusedCopyFallsBackToTheOtherAndIsKeptAsideBeforeAnEdit) {
    // Two rules together with silentDeny differ from an empty start in both list and posture, so a
    // fallback to the good copy cannot be mistaken for starting with nothing.
    const std::vector<StoredRule> userRules{signature("com.example.app", any(), false),
                                            signature("com.example.tool", host("example.org"), true)};
    const std::string good = coreExport(userRules, DefaultPolicyKind::SilentDeny);
    const std::string damaged = "{\"default\":\"SilentAllow\",\"rules\":[{}]}";
    struct Case {
        const char* name;
        std::string shared;
        std::string mirror;
        bool mirrorNewer;
        bool loadsUserRules;
    };
    // The newer copy is tried first. In the first row the shared file is dated now and the mirror
    // an hour back, so the damaged shared text is refused and the mirror loads. The last row adds
    // a space to the mirror's text so that the two kept copies can be told apart.
    const Case cases[] = {
        {"a refused newer shared copy falls back to the mirror", damaged, good, false, true},
        {"a refused newer mirror falls back to the shared copy", good, damaged, true, true},
        {"both copies refused", damaged, damaged + " ", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row gets its own world, since a kept copy left by one row would break the check
        // that a good file has none beside it.
        RulesWorld world;
        world.writeShared(c.shared);
        world.writeMirror(c.mirror);
        const auto now = fs::file_time_type::clock::now();
        // Times are set by hand because two files written in quick succession may carry the same
        // or nearly the same time, and the order of the copies depends on it.
        fs::last_write_time(world.sharedDocument(), c.mirrorNewer ? now - 1h : now);
        fs::last_write_time(world.mirrorDocument(), c.mirrorNewer ? now : now - 1h);

        const auto store = world.makeStore();
        // One refused copy is not reported as a rejection as long as the other one loads; the flag
        // needs both to fail.
        EXPECT_EQ(store->rulesFileRejected(), !c.loadsUserRules);
        EXPECT_EQ(store->rules(), c.loadsUserRules ? userRules : std::vector<StoredRule>{});
        EXPECT_EQ(store->defaultPolicy(),
                  c.loadsUserRules ? DefaultPolicyKind::SilentDeny : DefaultPolicyKind::SilentAllow);

        const auto added = signature("com.example.new", any(), true);
        store->add(added);
        auto expected = c.loadsUserRules ? userRules : std::vector<StoredRule>{};
        expected.push_back(added);
        const std::string written =
            coreExport(expected, c.loadsUserRules ? DefaultPolicyKind::SilentDeny : DefaultPolicyKind::SilentAllow);
        EXPECT_TRUE(store->extensionSynced());
        EXPECT_EQ(world.sharedText(), written);
        EXPECT_EQ(shared::testing::contentOf(world.mirrorDocument()), written);
        // Every refused copy is kept beside the file it came from.
        for (const auto& [text, directory] : {std::pair{c.shared, world.sharedDirectory()},
                                              std::pair{c.mirror, world.mirrorDocument().parent_path()}}) {
            // Both directories use the same file name, so the directory tells which document a
            // kept copy came from.
            const fs::path kept = directory / "rules.json.rejected";
            if (text == good) {
                EXPECT_FALSE(fs::exists(kept)) << kept;
            } else {
                EXPECT_EQ(shared::testing::contentOf(kept), text) << kept;
            }
        }
    }
}

// The second rule has a process kind that the app cannot decode, so one of two rules is listed and
// the set becomes read-only. Writing out the listed rules would delete the other one for good.
TEST_F(RuleStoreTest, ALossyDocumentIsListedReadOnlyAndKeptWhole) {
    const std::string text =
        R"({"default":"SilentDeny","rules":[)"
        R"({"process":{"Signature":"com.example.app"},"scope":"AnyEndpoint","action":"Deny"},)"
        R"({"process":{"Unknown":null},"scope":"AnyEndpoint","action":"Allow"}]})";
    world_.writeShared(text);
    const auto store = world_.makeStore();
    EXPECT_FALSE(store->lossless());
    EXPECT_EQ(store->rules(), std::vector<StoredRule>{signature("com.example.app", any(), false)});
    // The core's form of the whole document, both rules included.
    const std::string whole = world_.sharedText();
    // The load did rewrite the file in the core's form, but from the core's whole document and not
    // from the decoded list, so the unknown rule is still there.
    EXPECT_NE(whole.find("\"Unknown\""), std::string::npos);

    // All four kinds of edit are turned away: the file text and the list of one rule stay as they
    // were, and the three rule edits each leave a line saying so.
    store->add(signature("com.example.other", any(), true));
    store->deleteRule(signature("com.example.app", any(), false));
    store->clearApp("com.example.app");
    store->setDefaultPolicy(DefaultPolicyKind::SilentAllow);
    EXPECT_EQ(world_.sharedText(), whole);
    EXPECT_EQ(store->rules().size(), 1u);
    const auto lines = messages();
    EXPECT_TRUE(contains(lines, "rules file contains entries this build cannot decode decoded_rules=1"));
    EXPECT_TRUE(contains(lines, "rule set loaded rules=1 default_policy=silentDeny posture=Lockdown lossless=no"));
    EXPECT_TRUE(contains(lines, "rule not written \xE2\x80\x94 the rule set is read-only subject=com.example.other"));
    EXPECT_TRUE(contains(lines, "rule not removed \xE2\x80\x94 the rule set is read-only subject=com.example.app"));
    EXPECT_TRUE(contains(lines, "app not cleared \xE2\x80\x94 the rule set is read-only signing_id=com.example.app"));
}

TEST_F(RuleStoreTest, WhileTheSharedDirectoryIsNotWritableAWriteIsRetriedEveryFiveSeconds) {
    world_.makeUnwritable();
    const auto store = world_.makeStore();
    const auto first = signature("com.example.app", any(), false);
    const auto second = signature("com.example.other", any(), false);
    store->add(first);
    store->add(second);
    EXPECT_FALSE(store->extensionSynced());
    EXPECT_EQ(store->rules(), (std::vector<StoredRule>{first, second}));
    // The mirror and the wake-up go out whatever the shared write did.
    EXPECT_EQ(shared::testing::contentOf(world_.mirrorDocument()), coreExport({first, second}));
    // One post for each add, though neither reached the shared file.
    EXPECT_EQ(world_.posts(), 2);

    // Three retry periods, all of which fail without ending the retry.
    world_.dispatcher->advance(15s);
    EXPECT_FALSE(store->extensionSynced());

    world_.makeWritable();
    // The last retry ran at 15 s, so the next is due at 20 s. Stopping at 19.999 s and then adding
    // 1 ms shows that the directory becoming writable does not itself cause a write; the timer
    // does.
    world_.dispatcher->advance(4999ms);
    EXPECT_FALSE(store->extensionSynced());
    world_.dispatcher->advance(1ms);
    EXPECT_TRUE(store->extensionSynced());
    EXPECT_EQ(world_.sharedText(), coreExport({first, second}));

    const auto lines = messages();
    const auto count = [&](const std::string& start) {
        return std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(start); });
    };
    // Two failed adds and three failed retries give a single line: the loss of enforcement is
    // logged when it begins, not on each attempt.
    EXPECT_EQ(count("rules saved in-app but NOT enforced"), 1);
    EXPECT_EQ(lines.back(), "rules are being enforced again \xE2\x80\x94 shared directory became writable "
                            "rules_total=2 recovered_by=\"background retry\"");

    // Nothing keeps retrying once synced.
    const int posts = world_.posts();
    // Six more periods pass; a retry still running would have posted again.
    world_.dispatcher->advance(30s);
    EXPECT_EQ(world_.posts(), posts);
}

TEST_F(RuleStoreTest, TheNotEnforcedNoticeNamesWhyTheSharedDirectoryRefusedTheRules) {
    world_.makeUnwritable();
    const auto store = world_.makeStore();
    int detailChanges = 0;
    // Connected after the store has loaded, so the counter sees only what the add changes.
    QObject::connect(store.get(), &RuleStore::notEnforcedDetailChanged, [&] { ++detailChanges; });
    store->add(signature("com.example.app", any(), false));
    ASSERT_FALSE(store->extensionSynced());
    EXPECT_TRUE(store->notEnforcedDetail().endsWith(
        QString::fromStdString("but the shared directory " + world_.sharedDirectory().string() +
                               " does not exist. Installing Brackenfold creates it.")))
        << store->notEnforcedDetail().toStdString();
    EXPECT_EQ(detailChanges, 1);
    const auto lines = messages();
    // Searches the whole line for the cause, so the test does not depend on where that field
    // stands among the others.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("rules saved in-app but NOT enforced") &&
               l.find("cause=\"the shared directory does not exist\"") != std::string::npos;
    })) << ::testing::PrintToString(lines);
}

TEST_F(RuleStoreTest, AnEditThatGetsThroughEndsTheRetryQuietly) {
    world_.makeUnwritable();
    const auto store = world_.makeStore();
    store->add(signature("com.example.app", any(), false));
    world_.makeWritable();
    store->add(signature("com.example.other", any(), true));
    EXPECT_TRUE(store->extensionSynced());
    // Compared in full: when an edit gets through by itself the line carries no recovered_by
    // field, unlike the one the background retry writes.
    EXPECT_EQ(messages().back(),
              "rules are being enforced again \xE2\x80\x94 shared directory became writable rules_total=2");
    const auto lines = messages().size();
    // Two periods without a new line show that the successful edit also stopped the retry.
    world_.dispatcher->advance(10s);
    EXPECT_EQ(messages().size(), lines);
}

// Both copies load, so only their times decide. The newer mirror holds the block rule and replaces
// the shared allow rule, and loading writes it back to the shared file at once.
TEST_F(RuleStoreTest, EditsThatReachedOnlyTheMirrorWinWhenTheMirrorIsNewer) {
    const auto old = signature("com.example.app", any(), true);
    const auto newer = signature("com.example.app", any(), false);
    world_.writeShared(coreExport({old}));
    world_.writeMirror(coreExport({newer}));
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(world_.sharedDocument(), now - 1h);
    fs::last_write_time(world_.mirrorDocument(), now);

    const auto store = world_.makeStore();
    EXPECT_EQ(store->rules(), std::vector<StoredRule>{newer});
    EXPECT_EQ(world_.sharedText(), coreExport({newer}));
}

// The reverse order of times. The two copies hold different applications, so a merge of both would
// show up as a second rule.
TEST_F(RuleStoreTest, AMirrorOlderThanTheSharedDocumentIsIgnored) {
    const auto current = signature("com.example.app", any(), true);
    world_.writeShared(coreExport({current}));
    world_.writeMirror(coreExport({signature("com.example.stale", any(), false)}));
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(world_.sharedDocument(), now);
    fs::last_write_time(world_.mirrorDocument(), now - 1h);

    const auto store = world_.makeStore();
    EXPECT_EQ(store->rules(), std::vector<StoredRule>{current});
}

// An empty mirror that is newer must count as a decision and not as a missing document, or the
// deleted rule would return from the shared file.
TEST_F(RuleStoreTest, AllRulesDeletedWhileUnwritableStayDeletedAfterTheNextLaunch) {
    world_.writeShared(coreExport({signature("com.example.app", any(), false)}));
    {
        world_.makeUnwritable();
        world_.writeMirror(coreExport({signature("com.example.app", any(), false)}));
        const auto store = world_.makeStore();
        // The shared write fails, so the deletion is recorded in the mirror alone.
        store->deleteRule(signature("com.example.app", any(), false));
        EXPECT_FALSE(store->extensionSynced());
    }
    world_.makeWritable();
    // Puts the deleted rule back in the shared document and dates it an hour ago, as a file the
    // deletion never reached. The mirror written by the first store is then the newer one.
    world_.writeShared(coreExport({signature("com.example.app", any(), false)}));
    fs::last_write_time(world_.sharedDocument(), fs::file_time_type::clock::now() - 1h);

    const auto store = world_.makeStore();
    EXPECT_TRUE(store->rules().empty());
    EXPECT_EQ(world_.sharedText(), coreExport({}));
}

}  // namespace
}  // namespace brackenfold::app
