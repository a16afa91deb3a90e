// Verdicts, pauses, the failsafe, identity caching and the reports that feed
// byte counts back to the core.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "filter/test_world.hpp"

namespace brackenfold::filter::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using platform::content_filter::StopReason;

// Drives the flow filter through a simulated world and checks what becomes of each offered flow:
// allowed, dropped, paused or held back. A test registers processes and writes rules, starts the
// world, offers flows, then advances simulated time so that records and log lines appear, and
// reads them back. Verdicts depend on code identity examinations, so the tests count these to tell
// a cached answer from a fresh one. Totals are read last, because the statistics line is written
// when the world stops.
const std::string examinationThreads = FilterDataProvider::subsystem() + ".examine";

// Gives each test a fresh world that knows two processes: 412, which the deny rule used here does
// not name, and 300, which it does. Tests add further processes by pid where they need them.
class VerdictPath : public ::testing::Test {
protected:
    VerdictPath() {
        world.addProcess(412, "org.example.Mail", "EXAMPLE");
        world.addProcess(300, "com.example.tracker.Agent", "TRACKER");
    }

    // Takes the rules as comma-separated JSON objects and puts them in a document whose default
    // policy is SilentAllow, so a drop has to come from a rule or from the filter itself. The
    // document is stored before the start, so the first flow already meets it.
    void startWithRules(std::string_view rules) {
        world.store.writeRules(rulesDocument("SilentAllow", rules));
        world.start();
    }

    // The interval's statistics line, written by a stop.
    std::string statisticsAtStop() {
        // Stopping is what writes the line, so a test calls this after its last flow and its last
        // look at live state.
        world.stop(StopReason::none);
        for (const auto& line : world.diagnostics()) {
            // The prefix is 12 characters long, so substr(12) leaves the bare sentence for
            // StartsWith.
            if (line.starts_with("info/stats: ")) return line.substr(12);
        }
        // Returned instead of an empty string so that a failed match says what was absent.
        return "no statistics line";
    }

    // Matches on the category without its severity, so the info line of a single denial and the
    // warn line that sums up the surplus both come back, in the order they were logged.
    std::vector<std::string> blockLines() {
        std::vector<std::string> lines;
        for (const auto& line : world.diagnostics()) {
            if (line.find("/block: ") != std::string::npos) lines.push_back(line);
        }
        return lines;
    }

    FilterWorld world;
};

// Four flows are offered and one is counted. Process 412 is not examined at all, which shows that
// its two UDP flows skipped judgement rather than passed it.
TEST_F(VerdictPath, ExemptFlowsAreNeitherCountedNorJudged) {
    startWithRules("");
    world.offer({.pid = 412, .address = "224.0.0.251", .port = "5353", .protocol = 17});
    world.offer({.pid = 412, .address = "9.9.9.9", .port = "53", .protocol = 17});
    world.offerFlow(FilterFlow{.identifier = world.framework->nextFlowIdentifier(),
                           .kind = platform::content_filter::FlowKind::other});
    // A multicast address alone does not exempt a flow: this one, to port 443, is the single
    // connection and single app in the statistics.
    const auto multicast = world.offer({.address = "225.1.2.3", .port = "443"});

    EXPECT_EQ(world.dispositionOf(multicast), Disposition::allowed);
    EXPECT_EQ(world.codeIdentity.examinations(412), 0);
    EXPECT_THAT(statisticsAtStop(), StartsWith("Last interval: 1 connections, 1 apps, 0 blocked"));
}

// With no token there is nothing to examine, so the verdict is expected without a pause. The rule
// reaches the flow through the process value "Unknown", and the record carries pid -1 in place of
// a real one.
TEST_F(VerdictPath, AFlowWithoutATokenIsJudgedAtOnceAsAnUnknownProcess) {
    startWithRules(R"({"process":"Unknown","scope":{"Port":8080},"action":"Deny"})");
    const auto flow = world.offer({.address = "192.0.2.44", .port = "8080"});
    EXPECT_EQ(world.dispositionOf(flow), Disposition::dropped);
    // Records are published as time passes, so the clock has to move before they are read.
    world.advance(2s);
    const auto published = world.publishedFlows();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published.front().pid, -1);
    EXPECT_EQ(published.front().processName, "(unknown)");
    EXPECT_EQ(published.front().signerEvidenceResolved, false);
    EXPECT_THAT(blockLines(), ElementsAre("info/block: Blocked (unknown) to 192.0.2.44:8080"));
}

TEST_F(VerdictPath, FlowsOfAProcessStillBeingExaminedAllWaitAndItIsExaminedOnce) {
    startWithRules(denyRule("com.example.tracker.Agent"));
    // Holding the examination queue keeps the first examination open while the second flow
    // arrives; otherwise the second could be answered from the cache and the shared wait would go
    // untested.
    world.dispatcher->suspend(examinationThreads);
    const auto first = world.offer({.pid = 300});
    const auto second = world.offer({.pid = 300});
    EXPECT_EQ(world.dispositionOf(first), Disposition::paused);
    EXPECT_EQ(world.dispositionOf(second), Disposition::paused);

    world.dispatcher->resume(examinationThreads);
    world.dispatcher->runUntilIdle();
    EXPECT_EQ(world.dispositionOf(first), Disposition::dropped);
    EXPECT_EQ(world.dispositionOf(second), Disposition::dropped);
    // One examination settles both flows: the second joined the wait of the first instead of
    // queueing its own.
    EXPECT_EQ(world.codeIdentity.examinations(300), 1);
}

TEST_F(VerdictPath, AFlowWhoseExaminationOutlastsTheFailsafeIsHeldBackAndItsRetryJudged) {
    // Each program's examination takes 5 s, as on a file system that holds
    // the daemon's reads: its first flow waits 3 s, is held back unjudged,
    // and the retry after the examination is judged from the cache. Whatever
    // the default and whatever the program, the first flow never passes.
    const std::string allowMail =
        R"({"process":{"Signature":"org.example.Mail"},"scope":"AnyEndpoint","action":"Allow"})";
    // Three programs (denied, allowed, not examinable) under two default policies. The first flow
    // is expected to end the same way in all six cases, so the table lists the outcome of the
    // retry alone.
    const struct {
        const char* defaultPolicy;
        std::int32_t pid;
        Disposition retry;
        const char* why;
    } cases[] = {
        {"SilentAllow", 300, Disposition::dropped, "a denied program under the default allow"},
        {"SilentAllow", 412, Disposition::allowed, "an allowed program under the default allow"},
        {"SilentAllow", 600, Disposition::allowed, "a program that cannot be examined, under the default allow"},
        {"SilentDeny", 300, Disposition::dropped, "a denied program under Lockdown"},
        {"SilentDeny", 412, Disposition::allowed, "a program with an allow rule under Lockdown"},
        {"SilentDeny", 600, Disposition::dropped, "a program that cannot be examined, under Lockdown"},
    };
    for (const auto& each : cases) {
        // A new world for each case keeps cached identities, log lines and examination counts from
        // leaking into the next.
        FilterWorld slow;
        slow.codeIdentity.add({.pid = 300,
                               .identity = platform::code_identity::CodeIdentity{
                                   .identifier = "com.example.tracker.Agent", .platformBinary = false},
                               .examinationTime = 5s});
        slow.codeIdentity.add({.pid = 412,
                               .identity = platform::code_identity::CodeIdentity{.identifier = "org.example.Mail",
                                                                                  .platformBinary = false},
                               .examinationTime = 5s});
        // Gone by the end of its examination: known by its process id alone.
        slow.codeIdentity.add({.pid = 600, .identity = std::nullopt, .examinationTime = 5s});
        slow.store.writeRules(rulesDocument(each.defaultPolicy, denyRule("com.example.tracker.Agent") + "," + allowMail));
        slow.start();

        // The two attempts differ in port, 8301 and then 8302, so that records and log lines can
        // be matched to one or the other.
        const auto first = slow.offer({.pid = each.pid, .address = "192.0.2.7", .port = "8301"});
        EXPECT_EQ(slow.dispositionOf(first), Disposition::heldBack) << each.why;
        // The failsafe uses up the one resume a paused flow gets; the examination that ends later
        // must not resume it again.
        EXPECT_EQ(slow.framework->flow(first)->resumes, 1) << each.why;
        const auto retry = slow.offer({.pid = each.pid, .address = "192.0.2.7", .port = "8302"});
        EXPECT_EQ(slow.dispositionOf(retry), each.retry) << each.why;
        // One examination serves both attempts, for pid 600 as well: that it yielded no identity
        // is itself remembered.
        EXPECT_EQ(slow.codeIdentity.examinations(each.pid), 1) << each.why;

        slow.advance(2s);
        std::vector<std::uint16_t> recordedPorts;
        for (const auto& published : slow.publishedFlows()) recordedPorts.push_back(published.port);
        EXPECT_THAT(recordedPorts, ElementsAre(8302)) << each.why << ": a flow held back unjudged was recorded";
        EXPECT_THAT(slow.diagnostics(),
                    Contains("warn/failsafe: Connection of process " + std::to_string(each.pid) +
                             " to 192.0.2.7:8301 was held back: its program could not be examined within 3s, its "
                             "retry is judged anew"))
            << each.why;
        // Guards against a log that reports the held back flow as having passed.
        EXPECT_THAT(slow.diagnostics(), Not(Contains(::testing::HasSubstr("allowed without evaluation"))))
            << each.why;
        EXPECT_THAT(slow.unifiedLogLines(), Contains("pause failsafe fired — flow held back after 3.000000s"))
            << each.why;
    }
}

TEST_F(VerdictPath, StalledExaminationsOfOneUserDelayNoOtherUsersFlows) {
    // User 1000 runs more programs whose files never answer than there are
    // examination threads; user 1001's programs connect meanwhile.
    constexpr std::uint32_t staller = 1000;
    constexpr std::uint32_t other = 1001;
    // Twelve programs, pids 800 to 811, each need 60 s, far beyond the 3 s failsafe, so their
    // examinations are still running when the other user's flows arrive.
    for (std::int32_t pid = 800; pid < 812; ++pid) {
        world.codeIdentity.add({.pid = pid,
                                .identity = platform::code_identity::CodeIdentity{.identifier = "org.example.Stuck",
                                                                                   .platformBinary = false},
                                .examinationTime = 60s});
    }
    startWithRules(denyRule("com.example.tracker.Agent"));
    std::vector<FlowUuid> stalled;
    for (std::int32_t pid = 800; pid < 812; ++pid) {
        FilterFlow made = world.flow({.pid = pid, .port = std::to_string(9000 + pid)});
        // The socket's user is what tells the two groups apart; it is set by hand on the flow
        // before it is offered.
        made.socketUser = staller;
        stalled.push_back(made.identifier);
        world.framework->offerFlow(made);
    }
    FilterFlow mail = world.flow({.pid = 412});
    FilterFlow tracker = world.flow({.pid = 300});
    mail.socketUser = other;
    tracker.socketUser = other;
    // The delay of 1 s lets the stalled examinations take their threads first. Offered earlier,
    // the other user's flows could win by order of arrival.
    world.dispatcher->mainQueue()->after(1s, [&] {
        world.framework->offerFlow(mail);
        world.framework->offerFlow(tracker);
    });
    // Left empty until the 2 s callback runs, so a callback that did not run fails the comparison
    // instead of passing as some default verdict.
    std::optional<Disposition> mailAt2s;
    std::optional<Disposition> trackerAt2s;
    // Both flows arrive at 1 s and their failsafe would fire at 4 s, so a verdict at 2 s comes
    // from a finished examination. The stalled flows are not released before 3 s either, so no
    // thread is free thanks to them.
    world.dispatcher->mainQueue()->after(2s, [&] {
        mailAt2s = world.dispositionOf(mail.identifier);
        trackerAt2s = world.dispositionOf(tracker.identifier);
    });
    world.dispatcher->runUntilIdle();

    EXPECT_EQ(mailAt2s, Disposition::allowed) << "another user's examinations took every thread";
    EXPECT_EQ(trackerAt2s, Disposition::dropped) << "another user's examinations took every thread";
    for (const auto& uuid : stalled) EXPECT_EQ(world.dispositionOf(uuid), Disposition::heldBack);
    // Twelve held back at once are named in one line.
    std::size_t heldBackLines = 0;
    // The comparison adds 1 for a line that matches and 0 otherwise.
    for (const auto& line : world.diagnostics()) heldBackLines += line.find("was held back") != std::string::npos;
    EXPECT_EQ(heldBackLines, 1u);
}

// Each flow carries one allowed program and 511 sharers with a common image. Without grouping by
// image, a single flow would cost hundreds of examinations.
TEST_F(VerdictPath, HoldersOfASocketThatRunOneProgramImageAreExaminedOnce) {
    // Processes that run one program image share one identity; the first of
    // them still there answers for all, but one gone answers for nobody.
    const auto image = [](std::int32_t pid, std::uint64_t inode) {
        // Device, inode and mount namespace together mark the image. The pid differs from copy to
        // copy, so tokens with equal image fields count as one program.
        return platform::code_identity::makeAuditToken(
            {.pid = pid, .executableDevice = 2049, .executableInode = inode, .mountNamespace = 4026531841});
    };
    for (std::int32_t pid = 2000; pid < 2511; ++pid) world.addProcess(pid, "com.example.tracker.Agent");
    world.addProcess(1999, "org.example.Mail");
    startWithRules(denyRule("com.example.tracker.Agent"));

    const struct {
        std::int32_t firstSharer;
        std::uint16_t port;
        const char* why;
    } cases[] = {
        {2000, 8401, "511 copies of a denied program share an allowed program's socket"},
        // 1500 is in no table: gone before it was examined.
        {1500, 8402, "the first copy has gone: the next one answers"},
    };
    for (const auto& each : cases) {
        FilterFlow made = world.flow({.pid = 1999, .port = std::to_string(each.port)});
        made.sourceAppAuditToken = image(1999, 77);
        // The case's first sharer goes in ahead of 2001 to 2510, because the order of the list
        // decides which copy is asked first.
        made.sharingAppAuditTokens.push_back(image(each.firstSharer, 88));
        for (std::int32_t pid = 2001; pid < 2511; ++pid) made.sharingAppAuditTokens.push_back(image(pid, 88));
        EXPECT_EQ(world.dispositionOf(world.offerFlow(made)), Disposition::dropped) << each.why;
    }
    int examined = 0;
    for (std::int32_t pid = 2000; pid < 2511; ++pid) examined += world.codeIdentity.examinations(pid);
    // Flow one asks 2000. Flow two asks 1500, gets no answer and moves on to 2001. The answer from
    // 2000 is not carried over to the second flow, hence two examinations and not one.
    EXPECT_EQ(examined, 2) << "the first copy for the first flow, the next for the second";
    EXPECT_EQ(world.codeIdentity.examinations(1500), 1);
}

// Reports of different kinds are mixed so that the figures show which ones count. The core takes
// 70 bytes out from the statistics report and turns the -5 in into 0. The interval totals take the
// 1000 bytes of the closed flow, and not the 70, hence 0 B out.
TEST_F(VerdictPath, ReportsFeedTheCoreAndTheIntervalTotals) {
    startWithRules("");
    const auto flow = world.offer({.pid = 412});
    world.dispatcher->runUntilIdle();
    world.framework->deliverReport({.event = platform::content_filter::ReportEvent::statistics,
                                    .flow = flow, .bytesInboundCount = -5, .bytesOutboundCount = 70});
    // The 999s mark reports that must leave no trace: a data decision, and a close that names no
    // flow. Either would show up in the record or in the totals.
    world.framework->deliverReport({.event = platform::content_filter::ReportEvent::dataDecision, .flow = flow,
                                    .bytesInboundCount = 999, .bytesOutboundCount = 999});
    world.framework->deliverReport({.event = platform::content_filter::ReportEvent::flowClosed,
                                    .bytesInboundCount = 999, .bytesOutboundCount = 999});
    // Closed without ever being mapped: counted, but nothing for the core.
    world.framework->deliverReport({.event = platform::content_filter::ReportEvent::flowClosed,
                                    .flow = FlowUuid::numbered(999), .bytesInboundCount = 1000, .bytesOutboundCount = 0});
    world.advance(2s);

    const auto published = world.publishedFlows();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published.front().bytesIn, 0u);
    EXPECT_EQ(published.front().bytesOut, 70u);
    EXPECT_EQ(published.front().state, "allowed");
    EXPECT_THAT(statisticsAtStop(), StartsWith("Last interval: 1 connections, 1 apps, 0 blocked, 1.0 KB in, 0 B out"));
}

// The 4097th flow pushes the map over its limit of 4096 and the 513 oldest go at once, leaving
// 3584. Ids count from 1, so flows[512] has id 513 and is the last one evicted.
TEST_F(VerdictPath, FlowsEvictedPastTheMappingLimitAreClosedInTheCoreWithTheirLastTotals) {
    startWithRules("");
    std::vector<FlowUuid> flows;
    for (int i = 0; i < 4096; ++i) flows.push_back(world.offer({.pid = 412}));
    // Reported before the eviction, so that the closing record has a total to carry: 1234 bytes in
    // must survive on flow 1.
    world.framework->reportStatistics(flows.front(), 1234, 56);
    world.dispatcher->runUntilIdle();

    flows.push_back(world.offer({.pid = 412}));
    world.advance(2s);

    std::size_t closed = 0;
    for (const auto& published : world.publishedFlows()) {
        if (published.state == "closed") {
            ++closed;
            EXPECT_LE(published.id, 513u);
        }
    }
    EXPECT_EQ(closed, 513u);
    EXPECT_EQ(world.publishedFlow(1)->bytesIn, 1234u);
    // The evicted flows also reach the history, one row each; those still mapped add none.
    EXPECT_EQ(world.historyRows().size(), 513u);

    // Their later reports are ignored; the flows still mapped report as ever.
    world.framework->reportStatistics(flows[0], 9999, 9999);
    // flows[513] has id 514, the oldest flow still mapped, so these two reports test both sides of
    // the eviction boundary.
    world.framework->reportStatistics(flows[513], 777, 7);
    world.advance(2s);
    EXPECT_EQ(world.publishedFlow(1)->bytesIn, 1234u);
    EXPECT_EQ(world.publishedFlow(514)->bytesIn, 777u);
}

// Pids 1000 to 5096 make 4097 identities, one past the limit. Trimming drops the 513 oldest, 1000
// to 1512, and keeps 3584, so the flow for 1512 puts one back without causing another trim that
// could take 1513.
TEST_F(VerdictPath, IdentitiesPastTheCacheLimitAreExaminedAgain) {
    startWithRules("");
    for (std::int32_t pid = 1000; pid < 1000 + 4097; ++pid) world.offer({.pid = pid});
    EXPECT_EQ(world.codeIdentity.examinations(1000), 1);

    world.offer({.pid = 1512});  // among the 513 oldest: trimmed
    world.offer({.pid = 1513});  // the oldest kept
    EXPECT_EQ(world.codeIdentity.examinations(1512), 2);
    EXPECT_EQ(world.codeIdentity.examinations(1513), 1);
}

TEST_F(VerdictPath, DenialsBeyond256BetweenTwoTicksAreOnlyCounted) {
    startWithRules(denyRule("com.example.tracker.Agent"));
    // Ports 1001 to 1257 make 257 denials, one more than are listed individually before the next
    // tick.
    for (int port = 1001; port <= 1257; ++port) world.offer({.pid = 300, .port = std::to_string(port)});
    world.advance(2s);

    const auto lines = blockLines();
    // 256 single lines plus one summary line. The count matches the number of denials by
    // coincidence: the last line stands for the surplus, which here is one.
    ASSERT_EQ(lines.size(), 257u);
    EXPECT_EQ(lines[0], "info/block: Blocked Agent to 198.51.100.7:1001");
    EXPECT_EQ(lines[256], "warn/block: 1 further connection was blocked in the same interval and is not listed "
                          "individually");
    // The cap applies to the log lines; the statistics still count all 257 denials.
    EXPECT_THAT(statisticsAtStop(), StartsWith("Last interval: 257 connections, 1 apps, 257 blocked"));
}

TEST_F(VerdictPath, AFlowIsDeniedWhenAnyProgramSharingItsSocketIsDenied) {
    world.addProcess(413, "org.example.Calendar");
    startWithRules(denyRule("com.example.tracker.Agent"));
    const struct {
        std::int32_t source;
        std::vector<std::int32_t> sharing;
        std::uint16_t port;
        Disposition disposition;
        std::int32_t recordedAs;
        const char* why;
    } cases[] = {
        {412, {}, 8101, Disposition::allowed, 412, "an allowed program alone"},
        {412, {413}, 8102, Disposition::allowed, 412, "allowed programs only: the one that connected"},
        {300, {412}, 8103, Disposition::dropped, 300, "the denied program connected: recorded as itself"},
        // The rule that refused it is the sharer's: the record names it.
        {412, {413, 300}, 8104, Disposition::dropped, 300, "an allowed program connected for a denied one"},
    };
    for (const auto& each : cases) {
        FilterFlow made = world.flow({.pid = each.source, .port = std::to_string(each.port)});
        for (const std::int32_t pid : each.sharing) {
            // These tokens carry a pid and no image fields, unlike those in the test of shared
            // images, and name distinct programs.
            made.sharingAppAuditTokens.push_back(platform::code_identity::makeAuditToken({.pid = pid}));
        }
        EXPECT_EQ(world.dispositionOf(world.offerFlow(made)), each.disposition) << each.why;
    }
    world.advance(2s);
    // Records are checked in a second pass, after time has moved, and found by port, which is
    // unique to each case.
    for (const auto& each : cases) {
        std::optional<shared::SharedFlow> recorded;
        for (const auto& published : world.publishedFlows()) {
            if (published.port == each.port) recorded = published;
        }
        ASSERT_TRUE(recorded) << each.why;
        EXPECT_EQ(recorded->pid, each.recordedAs) << each.why;
        // Compares two truth values: the record must say "denied" exactly when the flow was
        // dropped.
        EXPECT_EQ(recorded->state == "denied", each.disposition == Disposition::dropped) << each.why;
    }
}

TEST_F(VerdictPath, AProgramThatRunsOnUnreadIsRefusedNotJudgedAsUnknownUntilItCanBeRead) {
    // Its main thread ended, or it replaced its program, after its socket was
    // traced to it: it may be any program, one the rules deny included.
    world.codeIdentity.add({.pid = 500, .identity = std::nullopt, .runsOn = true});
    // Gone before it was examined: judged by its process id, as always.
    world.codeIdentity.add({.pid = 501, .identity = std::nullopt});
    startWithRules("");
    const struct {
        std::int32_t source;
        std::vector<std::int32_t> sharing;
        std::uint16_t port;
        Disposition disposition;
        const char* why;
    } cases[] = {
        {500, {}, 8201, Disposition::dropped, "a program that runs on unread"},
        {412, {500}, 8202, Disposition::dropped, "an allowed program sharing its socket with one that runs on unread"},
        {501, {}, 8203, Disposition::allowed, "a program gone before it was examined"},
        {501, {}, 8204, Disposition::allowed, "the same again, from the cache"},
    };
    for (const auto& each : cases) {
        FilterFlow made = world.flow({.pid = each.source, .address = "192.0.2.7", .port = std::to_string(each.port)});
        for (const std::int32_t pid : each.sharing) {
            made.sharingAppAuditTokens.push_back(platform::code_identity::makeAuditToken({.pid = pid}));
        }
        EXPECT_EQ(world.dispositionOf(world.offerFlow(made)), each.disposition) << each.why;
    }
    // Two flows involve 500, on ports 8201 and 8202, and each examines it anew, because an unread
    // result is not cached. For 501 the result is cached, so its second flow costs nothing. The
    // counts are read before 500 is offered again below.
    EXPECT_EQ(world.codeIdentity.examinations(500), 2) << "an unread program was remembered as unknown";
    EXPECT_EQ(world.codeIdentity.examinations(501), 1);

    // Once it can be read, it is judged as what it runs.
    world.addProcess(500, "org.example.Calendar");
    // This works because nothing was remembered for 500; a cached "unknown" would hide the
    // identity it has now.
    const auto readable = world.offer({.pid = 500, .address = "192.0.2.7", .port = "8205"});
    EXPECT_EQ(world.dispositionOf(readable), Disposition::allowed);
    world.advance(2s);
    std::vector<std::uint16_t> recordedPorts;
    for (const auto& published : world.publishedFlows()) recordedPorts.push_back(published.port);
    // Sorted because the test is about which flows were recorded, not about the order they are
    // published in.
    std::sort(recordedPorts.begin(), recordedPorts.end());
    // The refused flows, 8201 and 8202, leave a block line but no record. That line says
    // "(unknown)" even for 8202, which 412 opened, since the unread sharer caused the refusal.
    EXPECT_THAT(recordedPorts, ElementsAre(8203, 8204, 8205)) << "a refused unread program was judged";
    EXPECT_THAT(blockLines(), ElementsAre("info/block: Blocked (unknown) to 192.0.2.7:8201",
                                          "info/block: Blocked (unknown) to 192.0.2.7:8202"));
}

}  // namespace
}  // namespace brackenfold::filter::testing
