/*
 * Drives the simulated manager through whole request lifetimes and compares what the delegate
 * heard, in order, with what the manager still holds open. `Heard` turns each callback into a
 * short line of text, so one comparison covers which callbacks ran, their order and their main
 * argument. Other tests cover distinct request ids, a delegate with no callbacks set, and a
 * delegate that submits again while being called.
 */
#include "platform/sysext/simulated_system_extension_manager.hpp"

#include <gtest/gtest.h>

namespace brackenfold::platform::sysext {
namespace {

// Records what a delegate heard, in order.
struct Heard {
    std::vector<std::string> events;

    // The callbacks capture `this`, so the `Heard` must stay in place for as long as the manager
    // may call them. `answer` is what the delegate replies when asked about a replacement.
    RequestDelegate delegate(ReplacementAction answer = ReplacementAction::replace) {
        return RequestDelegate{
            .actionForReplacing =
                [this, answer](const Request&, const ExtensionProperties& installed, const ExtensionProperties& next) {
                    events.push_back("replace " + installed.bundleVersion + " with " + next.bundleVersion);
                    return answer;
                },
            .needsUserApproval = [this](const Request&) { events.push_back("approval"); },
            .foundProperties =
                [this](const Request&, const std::vector<ExtensionProperties>& found) {
                    events.push_back("found " + std::to_string(found.size()));
                },
            .didFinish =
                [this](const Request&, RequestResult result) {
                    // Results and error codes are recorded as numbers: willCompleteAfterReboot
                    // gives "finished 1", requestCancelled gives "failed 11".
                    events.push_back("finished " + std::to_string(static_cast<int>(result)));
                },
            .didFail = [this](const Request&,
                              const Error& error) { events.push_back("failed " + std::to_string(error.code)); },
        };
    }
};

// Copies that differ only in build version, the one field the recorded replacement text shows.
ExtensionProperties copy(std::string version) {
    return ExtensionProperties{"org.example.App.Filter", std::move(version), "1.0", true, false};
}

// The first and third requests have the same kind and identifier, but the second, made between
// them, must differ from both.
TEST(RequestIds, AreDistinctAcrossKinds) {
    const auto first = Request::activation("a");
    const auto second = Request::properties("a");
    const auto third = Request::activation("a");
    EXPECT_NE(first.id, second.id);
    EXPECT_NE(second.id, third.id);
    EXPECT_EQ(second.kind, RequestKind::properties);
}

TEST(SimulatedSystemExtensionManager, KeepsRequestsOpenUntilTheTestEndsThem) {
    SimulatedSystemExtensionManager manager;
    Heard heard;
    const auto request = Request::activation("org.example.App.Filter");
    manager.submit(request, heard.delegate(ReplacementAction::cancel));

    // A cancel answer is only passed back to the caller; the request stays open until it is
    // finished or failed, as the count of 1 below shows.
    EXPECT_EQ(manager.askReplacement(request.id, copy("9"), copy("10")), ReplacementAction::cancel);
    EXPECT_TRUE(manager.requireApproval(request.id));
    EXPECT_EQ(manager.openRequests().size(), 1u);
    EXPECT_TRUE(manager.finish(request.id, RequestResult::willCompleteAfterReboot));

    EXPECT_TRUE(manager.openRequests().empty());
    // Ending a request does not remove it from the record of submissions.
    EXPECT_EQ(manager.submitted().size(), 1u);
    EXPECT_EQ(heard.events, (std::vector<std::string>{"replace 9 with 10", "approval", "finished 1"}));
}

TEST(SimulatedSystemExtensionManager, EndsARequestOnlyOnce) {
    SimulatedSystemExtensionManager manager;
    Heard heard;
    const auto request = Request::properties("org.example.App.Filter");
    manager.submit(request, heard.delegate());

    EXPECT_TRUE(manager.findProperties(request.id, {copy("3"), copy("4")}));
    EXPECT_TRUE(manager.fail(request.id, makeError(ErrorCode::requestCancelled, "cancelled")));
    // Once failed, the id is no longer open: each further answer reports that, and none adds to
    // the events compared below.
    EXPECT_FALSE(manager.finish(request.id));
    EXPECT_FALSE(manager.requireApproval(request.id));
    EXPECT_EQ(manager.askReplacement(request.id, copy("1"), copy("2")), std::nullopt);

    EXPECT_EQ(heard.events, (std::vector<std::string>{"found 2", "failed 11"}));
}

TEST(SimulatedSystemExtensionManager, AnswersReplaceForADelegateWithoutAnOpinion) {
    SimulatedSystemExtensionManager manager;
    const auto request = Request::activation("org.example.App.Proxy");
    manager.submit(request, RequestDelegate{});
    // The installed "2" is newer than the offered "1", yet the answer is replace: the manager
    // compares no versions itself.
    EXPECT_EQ(manager.askReplacement(request.id, copy("2"), copy("1")), ReplacementAction::replace);
    EXPECT_TRUE(manager.finish(request.id));
}

TEST(SimulatedSystemExtensionManager, LetsADelegateSubmitAgainFromItsCallback) {
    SimulatedSystemExtensionManager manager;
    const auto first = Request::activation("org.example.App.Filter");
    // The callback calls back into the manager that is calling it. Were the mutex still held at
    // that point, this nested submit would lock it twice on one thread.
    manager.submit(first, RequestDelegate{.didFinish = [&](const Request&, RequestResult) {
                       manager.submit(Request::properties("org.example.App.Filter"), RequestDelegate{});
                   }});

    EXPECT_TRUE(manager.finish(first.id));
    // Only the request made in the callback is open, the first having been removed before its
    // callback ran. The assertion stops the test here on a mismatch, since `front` needs a
    // non-empty list.
    ASSERT_EQ(manager.openRequests().size(), 1u);
    EXPECT_EQ(manager.openRequests().front().kind, RequestKind::properties);
}

}  // namespace
}  // namespace brackenfold::platform::sysext
