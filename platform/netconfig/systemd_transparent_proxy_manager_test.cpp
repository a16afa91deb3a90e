#include "platform/netconfig/systemd_transparent_proxy_manager.hpp"

#include <gtest/gtest.h>

#include <future>

#include "platform/privileged/configuration_document.hpp"
#include "platform/privileged/testing/stand_ins.hpp"

namespace brackenfold::platform::netconfig {
namespace {

using Calls = std::vector<std::vector<std::string>>;
using Configurations = std::vector<std::shared_ptr<TransparentProxyConfiguration>>;

const ProxySettings siteBlocking{
    .enabled = true,
    .localizedDescription = "Brackenfold site-blocking",
    .protocolConfiguration = ProxyProtocolConfiguration{"org.example.Brackenfold.Proxy", "Brackenfold"},
};

// `manager_` is built from `test_`, `worker_` and `pending_`, so it must be declared after them.
class SystemdProxy : public ::testing::Test {
protected:
    std::pair<Configurations, std::optional<Error>> loadAll() {
        std::pair<Configurations, std::optional<Error>> answer;
        manager_.loadAllFromPreferences([&](Configurations found, std::optional<Error> error) {
            answer = {std::move(found), std::move(error)};
        });
        privileged::testing::drain(*worker_);
        return answer;
    }
    // Passes `operation` a completion that stores its error in a local, then drains the worker so
    // that the completion has run before the local is returned. A successful operation therefore
    // gives `nullopt`.
    template <class Operation>
    std::optional<Error> await(Operation operation) {
        std::optional<Error> answer;
        operation([&](std::optional<Error> error) { answer = std::move(error); });
        privileged::testing::drain(*worker_);
        return answer;
    }
    std::string helper() const { return test_.installation().adminProgram.string(); }

    privileged::testing::StandInPrograms standIns_;
    privileged::testing::TestInstallation test_;
    std::shared_ptr<privileged::SerialWorker> worker_ = std::make_shared<privileged::SerialWorker>();
    std::shared_ptr<privileged::PendingInstalls> pending_ = std::make_shared<privileged::PendingInstalls>();
    SystemdTransparentProxyManager manager_{test_.installation(), worker_, pending_};
};

TEST_F(SystemdProxy, FindsNoConfigurationUntilOneIsStored) {
    const auto [configurations, error] = loadAll();
    EXPECT_TRUE(configurations.empty());
    EXPECT_EQ(error, std::nullopt);
}

TEST_F(SystemdProxy, LoadsTheOneStoredConfiguration) {
    // The document's first member is the filter and the second the proxy, so this file stores only
    // a proxy.
    test_.writeConfiguration(privileged::serializeConfigurationDocument({std::nullopt, siteBlocking}));

    const auto [configurations, error] = loadAll();
    ASSERT_EQ(configurations.size(), 1u);
    EXPECT_EQ(configurations[0]->settings(), siteBlocking);
    EXPECT_EQ(error, std::nullopt);
}

TEST_F(SystemdProxy, AnUnreadableFileFailsTheLoad) {
    // An array parses as JSON but is not a configuration document, so this must be reported as an
    // error and not as an empty list.
    test_.writeConfiguration("[]");
    const auto [configurations, error] = loadAll();
    EXPECT_TRUE(configurations.empty());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, static_cast<int>(ErrorCode::invalid));
}

// No output is set for `systemctl`, so the unit does not count as active and the start goes on to
// the helper. That is why `is-active` stands between the save and `proxy-start`. The stop makes no
// such query, and as no disabling save is queued it issues `proxy-stop`.
TEST_F(SystemdProxy, SavesStartsAndStopsThroughTheHelper) {
    const auto configuration = manager_.makeConfiguration();
    configuration->setLocalizedDescription(siteBlocking.localizedDescription);
    configuration->setProtocolConfiguration(siteBlocking.protocolConfiguration);
    configuration->setEnabled(true);

    EXPECT_EQ(await([&](Completion done) { configuration->saveToPreferences(std::move(done)); }), std::nullopt);
    EXPECT_EQ(await([&](Completion done) { configuration->startTunnel(std::move(done)); }), std::nullopt);
    EXPECT_EQ(await([&](Completion done) { configuration->stopTunnel(std::move(done)); }), std::nullopt);

    EXPECT_EQ(standIns_.calls(),
              (Calls{{"pkexec", helper(), "proxy-save", "enabled=yes", "provider=org.example.Brackenfold.Proxy",
                      "server=Brackenfold", "description=Brackenfold site-blocking"},
                     {"systemctl", "is-active", "brackenfold-proxy.service"},
                     {"pkexec", helper(), "proxy-start"},
                     {"pkexec", helper(), "proxy-stop"}}));
}

// The save carries the activation as `install=yes`, and the start then finds the unit active and
// issues nothing further. The result is one `pkexec` call followed by one query.
TEST_F(SystemdProxy, SwitchingOnAfterAnActivationAsksForOneAuthentication) {
    pending_->add(privileged::Daemon::proxy);
    const auto configuration = manager_.makeConfiguration();
    configuration->setProtocolConfiguration(siteBlocking.protocolConfiguration);
    configuration->setEnabled(true);

    EXPECT_EQ(await([&](Completion done) { configuration->saveToPreferences(std::move(done)); }), std::nullopt);
    // The save started the unit.
    standIns_.setOutput("systemctl", "active\n");
    EXPECT_EQ(await([&](Completion done) { configuration->startTunnel(std::move(done)); }), std::nullopt);

    EXPECT_EQ(standIns_.calls(),
              (Calls{{"pkexec", helper(), "proxy-save", "enabled=yes", "install=yes",
                      "provider=org.example.Brackenfold.Proxy", "server=Brackenfold"},
                     {"systemctl", "is-active", "brackenfold-proxy.service"}}));
    // `take` also removes what it finds, so false here shows that the save has used up the
    // activation.
    EXPECT_FALSE(pending_->take(privileged::Daemon::proxy));
}

TEST_F(SystemdProxy, SwitchingOffAsksForOneAuthentication) {
    const auto configuration = manager_.makeConfiguration();
    // As the controller switches off: stop, then save disabled at once,
    // both queued before the worker takes the stop.
    std::promise<void> queued;
    // This job keeps the worker busy until the promise is fulfilled. Without it the worker could
    // run the stop before the save was queued, see a count of 0 and issue a `proxy-stop` of its
    // own.
    worker_->post([both = queued.get_future().share()] { both.wait(); });
    // The null completion also covers a caller that does not wait for the stop.
    configuration->stopTunnel(nullptr);
    configuration->setEnabled(false);
    EXPECT_EQ(await([&](Completion done) {
                  configuration->saveToPreferences(std::move(done));
                  // Releasing the worker only after the save is queued means the stop sees a count
                  // of 1. It has to happen inside the operation, because `await` drains the worker
                  // next and would otherwise wait for a job that is itself waiting.
                  queued.set_value();
              }),
              std::nullopt);

    // The stop leaves no trace among the calls: the disabling save alone accounts for both.
    EXPECT_EQ(standIns_.calls(), (Calls{{"pkexec", helper(), "proxy-save", "enabled=no"}}));
}

// The same object is reloaded twice: first with no proxy stored, which gives `stale`, then after
// one has been written, which replaces its default fields. A failed load thus does not spoil the
// configuration for later ones.
TEST_F(SystemdProxy, ReloadingReadsTheStoredFieldsOrReportsThemGone) {
    const auto configuration = manager_.makeConfiguration();
    const auto gone = await([&](Completion done) { configuration->loadFromPreferences(std::move(done)); });
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->code, static_cast<int>(ErrorCode::stale));

    test_.writeConfiguration(privileged::serializeConfigurationDocument({std::nullopt, siteBlocking}));
    EXPECT_EQ(await([&](Completion done) { configuration->loadFromPreferences(std::move(done)); }), std::nullopt);
    EXPECT_EQ(configuration->settings(), siteBlocking);
}

// With no `systemctl` output set, each start passes the activity check and reaches `pkexec`, whose
// exit status decides the error. Status 71, for instance, becomes `disabled`, the answer for a
// proxy that is not stored as enabled.
TEST_F(SystemdProxy, MapsHelperOutcomesOfAStart) {
    const auto configuration = manager_.makeConfiguration();
    const std::vector<std::pair<int, ErrorCode>> cases{
        {71, ErrorCode::disabled},       {67, ErrorCode::notInstalled}, {126, ErrorCode::cancelled},
        {127, ErrorCode::notAuthorized}, {69, ErrorCode::serviceFailed},
    };
    for (const auto& [status, code] : cases) {
        standIns_.setExitStatus("pkexec", status);
        const auto error = await([&](Completion done) { configuration->startTunnel(std::move(done)); });
        // Streaming the status into the message shows which case of the loop failed.
        ASSERT_TRUE(error) << status;
        EXPECT_EQ(error->code, static_cast<int>(code)) << status;
    }
}

TEST_F(SystemdProxy, TheStatusIsTheUnitsActivity) {
    const auto configuration = manager_.makeConfiguration();
    // A failed unit counts as disconnected, just like an inactive one, while empty output means
    // that the activity is unknown and gives `invalid`.
    const std::vector<std::pair<std::string, TunnelStatus>> cases{
        {"active\n", TunnelStatus::connected},           {"activating\n", TunnelStatus::connecting},
        {"deactivating\n", TunnelStatus::disconnecting}, {"inactive\n", TunnelStatus::disconnected},
        {"failed\n", TunnelStatus::disconnected},        {"", TunnelStatus::invalid},
    };
    for (const auto& [output, status] : cases) {
        standIns_.setOutput("systemctl", output);
        // No drain is needed, since `status` queries the unit on the calling thread.
        EXPECT_EQ(configuration->status(), status) << output;
    }
    // Looking at the first call is enough to pin down the command line; the loop has covered the
    // answers.
    EXPECT_EQ(standIns_.calls().front(),
              (std::vector<std::string>{"systemctl", "is-active", "brackenfold-proxy.service"}));
}

}  // namespace
}  // namespace brackenfold::platform::netconfig
