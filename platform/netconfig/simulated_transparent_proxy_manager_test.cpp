/*
 * Drives the simulated proxy manager through the single queue its operations share, checking their
 * order, the stored settings, the tunnel status and the errors for unsaved configurations.
 * Operations are requested first and then answered one at a time by completeNext, so the tests
 * decide when an effect appears.
 */
#include "platform/netconfig/simulated_transparent_proxy_manager.hpp"

#include <gtest/gtest.h>

namespace brackenfold::platform::netconfig {
namespace {

using Operation = SimulatedTransparentProxyManager::Operation;
using Configurations = std::vector<std::shared_ptr<TransparentProxyConfiguration>>;

const ProxySettings siteBlocking{
    .enabled = true,
    .localizedDescription = "Brackenfold site-blocking",
    .protocolConfiguration = ProxyProtocolConfiguration{"org.example.App.Proxy", "Brackenfold"},
};

// Requests and answers a load of everything in one step. The queue must be empty on entry, since
// completeNext answers the oldest operation and the completion writes to a local of this function.
Configurations loadAll(SimulatedTransparentProxyManager& manager) {
    Configurations loaded;
    manager.loadAllFromPreferences([&](Configurations found, std::optional<Error>) { loaded = std::move(found); });
    EXPECT_EQ(manager.completeNext(), Operation::loadAll);
    return loaded;
}

TEST(SimulatedTransparentProxyManager, RunsTheSiteBlockingChainOnANewConfiguration) {
    SimulatedTransparentProxyManager manager;
    EXPECT_TRUE(loadAll(manager).empty());

    const auto configuration = manager.makeConfiguration();
    // No save has been answered yet, so the configuration has no id and no entry to report on.
    EXPECT_EQ(configuration->status(), TunnelStatus::invalid);
    configuration->setLocalizedDescription(siteBlocking.localizedDescription);
    configuration->setProtocolConfiguration(siteBlocking.protocolConfiguration);
    configuration->setEnabled(true);
    std::vector<std::optional<Error>> answers;
    const auto record = [&](std::optional<Error> error) { answers.push_back(std::move(error)); };
    // All three are queued before any is answered. The load and the start succeed only because the
    // save ahead of them gives the configuration its id.
    configuration->saveToPreferences(record);
    configuration->loadFromPreferences(record);
    configuration->startTunnel(record);

    EXPECT_EQ(manager.pending(), (std::vector<Operation>{Operation::save, Operation::load, Operation::start}));
    while (manager.completeNext()) {
    }
    // Three empty optionals: one success for each recorded completion.
    EXPECT_EQ(answers, (std::vector<std::optional<Error>>(3)));
    EXPECT_EQ(manager.stored(), std::vector<ProxySettings>{siteBlocking});
    EXPECT_EQ(configuration->status(), TunnelStatus::connected);

    configuration->stopTunnel({});
    manager.completeNext();
    EXPECT_EQ(manager.status(0), TunnelStatus::disconnected);
    // Unlike pending, this history keeps operations after they are answered.
    EXPECT_EQ(manager.requested(), (std::vector<Operation>{Operation::loadAll, Operation::save, Operation::load,
                                                           Operation::start, Operation::stop}));
}

TEST(SimulatedTransparentProxyManager, ALoadedConfigurationIsOverwrittenNotAdded) {
    SimulatedTransparentProxyManager manager;
    manager.setStored({ProxySettings{}, ProxySettings{.localizedDescription = "second"}});
    const auto loaded = loadAll(manager);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[1]->localizedDescription(), "second");

    loaded[0]->setEnabled(true);
    // The loaded object carries the first entry's id, so the save updates that entry in place and
    // the order stays.
    loaded[0]->saveToPreferences({});
    manager.completeNext();

    EXPECT_EQ(manager.stored(), (std::vector<ProxySettings>{{.enabled = true}, {.localizedDescription = "second"}}));
}

TEST(SimulatedTransparentProxyManager, StartsOnlyAConfigurationStoredAsEnabled) {
    SimulatedTransparentProxyManager manager;
    const auto configuration = manager.makeConfiguration();
    std::optional<Error> answer;
    // Nothing was saved, so there is no entry to start, and the manager supplies the error
    // although completeNext is given none.
    configuration->startTunnel([&](std::optional<Error> error) { answer = std::move(error); });
    manager.completeNext();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->code, static_cast<int>(ErrorCode::disabled));

    // For a load, the same missing entry gives the stale error instead.
    configuration->loadFromPreferences([&](std::optional<Error> error) { answer = std::move(error); });
    manager.completeNext();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->code, static_cast<int>(ErrorCode::stale));
}

TEST(SimulatedTransparentProxyManager, AFailedSaveStoresNothing) {
    SimulatedTransparentProxyManager manager;
    const auto configuration = manager.makeConfiguration();
    std::optional<Error> answer;
    configuration->saveToPreferences([&](std::optional<Error> error) { answer = std::move(error); });

    EXPECT_EQ(manager.completeNext(Error{"test", 5, "no"}), Operation::save);
    EXPECT_EQ(answer, (Error{"test", 5, "no"}));
    EXPECT_TRUE(manager.stored().empty());
    // The failed save was taken off the queue, not kept for another try.
    EXPECT_EQ(manager.completeNext(), std::nullopt);
}

}  // namespace
}  // namespace brackenfold::platform::netconfig
