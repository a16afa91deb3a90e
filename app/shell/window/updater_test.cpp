/*
 * Puts UpdaterModel in front of a scripted updater and of the offline one, to show that a check
 * runs only while the updater permits it and that its answer ends up in lastAnswer. The fake keeps
 * the callback the model hands it, and the test calls that callback later to switch permission on
 * and off. The offline cases fix the exact sentence for two install kinds.
 */
#include "app/shell/window/updater.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace brackenfold::app {
namespace {

// An updater the test drives: it reports can-check when told and counts checks.
class FakeUpdater final : public Updater {
public:
    void observeCanCheck(std::function<void(bool)> changed) override {
        changed_ = std::move(changed);
        // The interface promises the current value first. report() works only once the callback is
        // stored, as calling an empty std::function throws.
        changed_(false);
    }
    void checkForUpdates(std::function<void(std::string)> answered) override {
        ++*checks;
        answered("checked");
    }

    void report(bool can) { changed_(can); }

    // Shared, so the test can keep its own handle to the count after the fake has moved into the
    // model.
    std::shared_ptr<int> checks = std::make_shared<int>(0);

private:
    std::function<void(bool)> changed_;
};

TEST(UpdaterModelTest, ChecksOnlyWhileTheUpdaterAllows) {
    auto owned = std::make_unique<FakeUpdater>();
    // Moving the unique_ptr leaves the object where it is, so this reference stays good while the
    // model lives.
    FakeUpdater& fake = *owned;
    const auto checks = fake.checks;
    UpdaterModel model(std::move(owned));
    QSignalSpy canCheck(&model, &UpdaterModel::canCheckForUpdatesChanged);

    EXPECT_FALSE(model.canCheckForUpdates()) << "disabled until the updater reports";
    model.checkForUpdates();
    EXPECT_EQ(*checks, 0);

    fake.report(true);
    EXPECT_TRUE(model.canCheckForUpdates());
    model.checkForUpdates();
    EXPECT_EQ(*checks, 1);
    EXPECT_EQ(model.lastAnswer(), "checked");

    fake.report(false);
    model.checkForUpdates();
    EXPECT_EQ(*checks, 1);
    // The spy is attached after construction, so it sees just the two later reports, true and then
    // false.
    EXPECT_EQ(canCheck.count(), 2);
}

TEST(UpdaterModelTest, OfflineUpdaterSaysWhereUpdatesComeFrom) {
    using platform::bundle::InstallKind;
    const struct {
        InstallKind installed;
        const char* answer;
    } cases[] = {
        {InstallKind::package,
         "Updates come from your system’s package manager, with the system’s other updates. Brackenfold never looks "
         "for updates over the network itself, and nothing about you is sent."},
        {InstallKind::source,
         "Updates come from a new checkout of Brackenfold’s source, installed with scripts/install. Brackenfold "
         "never looks for updates over the network itself, and nothing about you is sent."},
    };
    for (const auto& c : cases) {
        UpdaterModel model(std::make_unique<OfflineUpdater>(c.installed));
        EXPECT_TRUE(model.canCheckForUpdates());
        model.checkForUpdates();
        EXPECT_EQ(model.lastAnswer().toStdString(), c.answer);
    }
}

}  // namespace
}  // namespace brackenfold::app
