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
        changed_(false);
    }
    void checkForUpdates(std::function<void(std::string)> answered) override {
        ++*checks;
        answered("checked");
    }
    bool automaticChecks() const override { return automatic; }
    void setAutomaticChecks(bool on) override { automatic = on; }

    void report(bool can) { changed_(can); }

    std::shared_ptr<int> checks = std::make_shared<int>(0);
    bool automatic = true;

private:
    std::function<void(bool)> changed_;
};

TEST(UpdaterModelTest, ChecksOnlyWhileTheUpdaterAllows) {
    auto owned = std::make_unique<FakeUpdater>();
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
    EXPECT_EQ(canCheck.count(), 2);

    model.updater().setAutomaticChecks(false);
    EXPECT_FALSE(fake.automatic) << "the setting lives in the updater, not the model";
}

TEST(UpdaterModelTest, OfflineUpdaterSaysWhereUpdatesComeFrom) {
    UpdaterModel model(std::make_unique<OfflineUpdater>());
    EXPECT_TRUE(model.canCheckForUpdates());
    model.checkForUpdates();
    EXPECT_TRUE(model.lastAnswer().contains("package manager"));
    EXPECT_TRUE(model.lastAnswer().contains("never connects"));
}

TEST(UpdaterModelTest, AutomaticChecksAreTheUpdatersOwnSetting) {
    auto owned = std::make_unique<FakeUpdater>();
    FakeUpdater& fake = *owned;
    UpdaterModel model(std::move(owned));
    QSignalSpy changed(&model, &UpdaterModel::automaticChecksChanged);
    model.setAutomaticChecks(false);
    model.setAutomaticChecks(true);
    model.setAutomaticChecks(false);
    EXPECT_FALSE(fake.automatic);
    EXPECT_FALSE(model.automaticChecks());
    EXPECT_EQ(changed.count(), 3) << "every switch re-reads the updater";

    // The package manager decides; a switch shows that nothing was kept.
    UpdaterModel offline(std::make_unique<OfflineUpdater>());
    offline.setAutomaticChecks(true);
    EXPECT_FALSE(offline.automaticChecks());
}

}  // namespace
}  // namespace brackenfold::app
