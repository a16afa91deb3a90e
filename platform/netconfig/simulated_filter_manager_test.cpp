/*
 * Drives the simulated manager through loads and saves by hand, checking that an answer without an
 * error changes the fields or the store and that a failed one does not. Requests are made first
 * and answered later on the same thread, so expectations placed in between see the state before
 * the answer.
 */
#include "platform/netconfig/simulated_filter_manager.hpp"

#include <gtest/gtest.h>

namespace brackenfold::platform::netconfig {
namespace {

const FilterSettings enabledFilter{
    .enabled = true,
    .localizedDescription = "Brackenfold",
    .providerConfiguration = FilterProviderConfiguration{true, false},
};

TEST(SimulatedFilterManager, LoadsTheStoredConfigurationOrTheDefaults) {
    SimulatedFilterManager manager;
    // Differs from the defaults, so the first load must visibly reset it.
    manager.setEnabled(true);
    std::vector<std::optional<Error>> answers;
    const auto record = [&](std::optional<Error> error) { answers.push_back(std::move(error)); };

    manager.loadFromPreferences(record);
    EXPECT_EQ(manager.pendingLoads(), 1u);
    EXPECT_TRUE(manager.isEnabled());  // nothing happens before the answer
    EXPECT_TRUE(manager.completeLoad());
    EXPECT_EQ(manager.settings(), FilterSettings{});

    manager.setStored(enabledFilter);
    manager.loadFromPreferences(record);
    EXPECT_TRUE(manager.completeLoad());
    EXPECT_EQ(manager.settings(), enabledFilter);
    EXPECT_EQ(answers, (std::vector<std::optional<Error>>{std::nullopt, std::nullopt}));
    // Both loads have been answered, so the queue is empty and no completion runs.
    EXPECT_FALSE(manager.completeLoad());
}

TEST(SimulatedFilterManager, AFailedLoadLeavesTheFieldsAsTheyWere) {
    SimulatedFilterManager manager;
    manager.setStored(enabledFilter);
    // Unlike the stored description, so an unwanted replacement of the fields would show.
    manager.setLocalizedDescription("mine");
    std::optional<Error> answer;
    const Error failure{"test", 1, "unreadable"};

    manager.loadFromPreferences([&](std::optional<Error> error) { answer = std::move(error); });
    EXPECT_TRUE(manager.completeLoad(failure));

    EXPECT_EQ(answer, failure);
    EXPECT_EQ(manager.settings(), (FilterSettings{false, "mine", std::nullopt}));
}

TEST(SimulatedFilterManager, SavesTheFieldsAsTheyWereWhenTheSaveWasAsked) {
    SimulatedFilterManager manager;
    manager.setEnabled(true);
    manager.setProviderConfiguration(FilterProviderConfiguration{true, false});
    // An empty completion is allowed: the manager tests it before calling.
    manager.saveToPreferences({});
    manager.setEnabled(false);
    manager.saveToPreferences({});

    EXPECT_EQ(manager.pendingSaves(), 2u);
    EXPECT_TRUE(manager.completeSave());
    // This answers the second save, the one with enabled false. Since it fails, the store keeps
    // enabled true from the first.
    EXPECT_TRUE(manager.completeSave(Error{"test", 1, "refused"}));

    EXPECT_EQ(manager.stored(), (FilterSettings{true, std::nullopt, FilterProviderConfiguration{true, false}}));
    EXPECT_EQ(manager.savedSettings().size(), 1u);
    EXPECT_FALSE(manager.completeSave());
}

}  // namespace
}  // namespace brackenfold::platform::netconfig
