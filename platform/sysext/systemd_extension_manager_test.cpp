#include "platform/sysext/systemd_extension_manager.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "platform/privileged/testing/stand_ins.hpp"

namespace brackenfold::platform::sysext {
namespace {

using privileged::Daemon;
using Calls = std::vector<std::vector<std::string>>;

// What one request's delegate heard, from the worker's thread.
struct Heard {
    // Guards only the events. The properties and the error are assigned outside it, and tests read
    // all fields without it, so they must look only after the worker has drained.
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<ExtensionProperties> properties;
    std::optional<Error> error;
    // Read on the worker's thread when the replacement question comes, so a test sets it before
    // submitting.
    ReplacementAction answer = ReplacementAction::replace;

    void note(std::string event) {
        const std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }

    RequestDelegate delegate() {
        return RequestDelegate{
            .actionForReplacing =
                [this](const Request&, const ExtensionProperties& installed, const ExtensionProperties& next) {
                    note("replace " + installed.bundleVersion + " with " + next.bundleVersion);
                    return answer;
                },
            .needsUserApproval = [this](const Request&) { note("approval"); },
            .foundProperties =
                [this](const Request&, const std::vector<ExtensionProperties>& found) {
                    properties = found;
                    note("found");
                },
            .didFinish = [this](const Request&,
                                RequestResult result) { note("finished " + std::to_string(static_cast<int>(result))); },
            .didFail =
                [this](const Request&, const Error& failure) {
                    error = failure;
                    note("failed " + std::to_string(failure.code));
                },
        };
    }
};

// The delegate's callbacks keep a pointer to heard_, which is destroyed before the manager and the
// worker. Draining inside submit lets them run while it still exists.
class SystemdExtensions : public ::testing::Test {
protected:
    void submit(const Request& request) {
        manager_.submit(request, heard_.delegate());
        privileged::testing::drain(*worker_);
    }
    std::string filterId() const { return test_.installation().appBundleIdentifier + ".Filter"; }
    std::string helper() const { return test_.installation().adminProgram.string(); }

    privileged::testing::StandInPrograms standIns_;
    privileged::testing::TestInstallation test_;
    std::shared_ptr<privileged::SerialWorker> worker_ = std::make_shared<privileged::SerialWorker>();
    std::shared_ptr<privileged::PendingInstalls> pending_ = std::make_shared<privileged::PendingInstalls>();
    // Built from the three members above it, so it must stay declared after them.
    SystemdExtensionManager manager_{test_.installation(), worker_, pending_};
    Heard heard_;
};

TEST_F(SystemdExtensions, ActivationAsksForNoAuthenticationAndLeavesTheInstallToTheNextSave) {
    test_.addBundledCopy(Daemon::filter, "8");
    // Whatever the helper would answer: the activation does not call it.
    standIns_.setExitStatus("pkexec", 126);

    submit(Request::activation(filterId()));

    EXPECT_TRUE(standIns_.calls().empty());
    EXPECT_EQ(heard_.events, (std::vector<std::string>{"finished 0"}));
    // Taking a mark also clears it: the filter's answers true once and false the second time. The
    // proxy is asked as well, to show that the mark belongs to one daemon only.
    EXPECT_FALSE(pending_->take(Daemon::proxy));
    EXPECT_TRUE(pending_->take(Daemon::filter));
    EXPECT_FALSE(pending_->take(Daemon::filter));
}

TEST_F(SystemdExtensions, ActivationOfTheProxyNamesTheProxy) {
    test_.addBundledCopy(Daemon::proxy, "8");

    submit(Request::activation(test_.installation().appBundleIdentifier + ".Proxy"));

    EXPECT_FALSE(pending_->take(Daemon::filter));
    EXPECT_TRUE(pending_->take(Daemon::proxy));
}

TEST_F(SystemdExtensions, ActivationAsksTheDelegateBeforeReplacingAnInstalledCopy) {
    test_.addBundledCopy(Daemon::filter, "8");
    test_.addInstalledCopy(Daemon::filter, "10");

    submit(Request::activation(filterId()));

    // The bundled 8 is lower than the installed 10, yet the delegate is asked all the same and its
    // consent is enough: a downgrade is not refused.
    EXPECT_EQ(heard_.events, (std::vector<std::string>{"replace 10 with 8", "finished 0"}));
    EXPECT_TRUE(pending_->take(Daemon::filter));
}

TEST_F(SystemdExtensions, ADeclinedReplacementCancelsAndLeavesNothingToInstall) {
    test_.addBundledCopy(Daemon::filter, "8");
    test_.addInstalledCopy(Daemon::filter, "7");
    heard_.answer = ReplacementAction::cancel;

    submit(Request::activation(filterId()));

    // The refusal reaches the delegate as a failure with code 11, not as a finish with some other
    // result.
    EXPECT_EQ(heard_.events, (std::vector<std::string>{"replace 7 with 8", "failed 11"}));
    EXPECT_TRUE(standIns_.calls().empty());
    EXPECT_FALSE(pending_->take(Daemon::filter));
}

TEST_F(SystemdExtensions, AnExtensionTheAppDoesNotCarryIsNotFound) {
    // A foreign prefix, the app's own identifier without a suffix, and the right prefix with an
    // unknown suffix.
    const std::vector<std::string> identifiers{"org.example.Other.Filter", test_.installation().appBundleIdentifier,
                                               test_.installation().appBundleIdentifier + ".namer"};
    for (const auto& identifier : identifiers) {
        // Without the reset, the error of the previous round would satisfy the assertion even if
        // this request reported none.
        heard_.error.reset();
        submit(Request::activation(identifier));
        ASSERT_TRUE(heard_.error) << identifier;
        EXPECT_EQ(heard_.error->code, static_cast<int>(ErrorCode::extensionNotFound));
    }
    // The identifier is right but the app's copy is missing.
    heard_.error.reset();
    submit(Request::activation(filterId()));
    ASSERT_TRUE(heard_.error);
    EXPECT_EQ(heard_.error->code, static_cast<int>(ErrorCode::extensionNotFound));
    EXPECT_TRUE(standIns_.calls().empty());
    EXPECT_FALSE(pending_->take(Daemon::filter));
}

TEST_F(SystemdExtensions, PropertiesDescribeTheInstalledCopyWithoutPrivilege) {
    test_.addBundledCopy(Daemon::filter, "9");
    test_.addInstalledCopy(Daemon::filter, "7", "0.0.9");

    submit(Request::properties(filterId()));

    EXPECT_EQ(heard_.events, (std::vector<std::string>{"found", "finished 0"}));
    // The versions are those of the installed copy, 7 and 0.0.9, and not the bundled 9.
    EXPECT_EQ(heard_.properties, (std::vector<ExtensionProperties>{{filterId(), "7", "0.0.9", true, false}}));
    EXPECT_TRUE(standIns_.calls().empty());
}

TEST_F(SystemdExtensions, PropertiesOfAnExtensionNeverInstalledAreEmpty) {
    test_.addBundledCopy(Daemon::filter, "9");

    submit(Request::properties(filterId()));

    // An empty list alone would also be seen if foundProperties had never run; the recorded event
    // proves that it ran with nothing in it.
    EXPECT_EQ(heard_.events, (std::vector<std::string>{"found", "finished 0"}));
    EXPECT_TRUE(heard_.properties.empty());
}

}  // namespace
}  // namespace brackenfold::platform::sysext
