#include "app/consent/consent_model.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/services/diagnostics/log_capture.hpp"
#include "platform/bundle/fixed_bundle_info.hpp"
#include "platform/defaults/memory_defaults.hpp"
#include "platform/paths/temporary_location.hpp"

namespace brackenfold::app::consent {
namespace {

// 2025-03-01T09:30:00.250Z
const nerit::flow::Instant agreedAt = nerit::flow::from_unix_ms(1'740'821'400'250);

class ConsentModelTest : public ::testing::Test {
protected:
    ConsentModelTest() {
        std::filesystem::create_directories(legal());
        writeDocument("TERMS", "# Beta Terms of Use\nVersion: 2\n");
        writeDocument("PRIVACY", "# Privacy Policy\n\nNo version here.\n");
    }

    std::filesystem::path legal() const { return resources_.root() / "legal"; }
    void writeDocument(const std::string& name, const std::string& text) {
        std::ofstream(legal() / (name + ".md"), std::ios::trunc) << text;
    }

    std::unique_ptr<ConsentModel> launch(std::optional<std::string> build = "57") {
        bundle_ = std::make_unique<platform::bundle::FixedBundleInfo>(platform::bundle::FixedBundleInfo::Values{
            .shortVersion = "1.0.3", .buildVersion = std::move(build), .resourceRoot = resources_.root()});
        return std::make_unique<ConsentModel>(
            ConsentModel::Services{.bundle = bundle_.get(), .defaults = &defaults_, .clock = clock_, .log = &log_.log()});
    }

    std::optional<std::string> stored() const { return defaults_.text(ConsentModel::recordKey()); }

    platform::paths::TemporaryLocation resources_;
    platform::defaults::MemoryDefaults defaults_;
    std::shared_ptr<nerit::flow::ManualClock> clock_ = std::make_shared<nerit::flow::ManualClock>(agreedAt);
    testing::LogCapture log_;
    std::unique_ptr<platform::bundle::FixedBundleInfo> bundle_;
};

TEST_F(ConsentModelTest, FirstLaunchAsksAndStoresNothing) {
    const auto model = launch();
    EXPECT_EQ(model->prompt(), ConsentPrompt::firstRun());
    EXPECT_TRUE(model->isPresented());
    EXPECT_FALSE(model->record());
    EXPECT_FALSE(stored());
    EXPECT_TRUE(log_.entries().empty());
}

TEST_F(ConsentModelTest, AcceptStoresPublishesAndLogsOnce) {
    const auto model = launch();
    const QString privacyVersion = model->required().privacy;
    ASSERT_TRUE(privacyVersion.startsWith("sha256:"));
    QStringList order;
    for (const auto& [signal, name] : {std::pair{&ConsentModel::recordChanged, "record"},
                                       std::pair{&ConsentModel::promptChanged, "prompt"},
                                       std::pair{&ConsentModel::presentedChanged, "presented"}})
        QObject::connect(model.get(), signal, [&order, name = QString(name)] { order.append(name); });

    model->accept(true, true);

    EXPECT_EQ(stored(), R"({"acceptedAgreements":true,"acceptedAt":"2025-03-01T09:30:00Z",)"
                        R"("acknowledgedSystemExtension":true,"appBuild":"57","appVersion":"1.0.3",)"
                        R"("privacyVersion":")" + privacyVersion.toStdString() + R"(","termsVersion":"2"})");
    ASSERT_TRUE(model->record());
    EXPECT_EQ(model->record()->termsVersion, "2");
    EXPECT_EQ(model->prompt(), ConsentPrompt::satisfied());
    EXPECT_FALSE(model->isPresented());
    EXPECT_EQ(order, (QStringList{"record", "prompt", "presented"}));
    const auto entries = log_.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, shared::DiagnosticLevel::info);
    EXPECT_EQ(entries[0].event, "posture");
    EXPECT_EQ(entries[0].message, "terms and privacy policy accepted terms_version=2 privacy_version=" +
                                      privacyVersion.toStdString() + " app_version=1.0.3 build=57");
}

TEST_F(ConsentModelTest, AcceptWhoseRecordCannotBeSavedHoldsForThisRunAndWarnsOnce) {
    defaults_.failSaves(true);
    const auto model = launch();

    model->accept(true, true);

    EXPECT_EQ(model->prompt(), ConsentPrompt::satisfied());
    EXPECT_FALSE(model->isPresented());
    const auto entries = log_.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, shared::DiagnosticLevel::info);
    EXPECT_TRUE(entries[0].message.starts_with("terms and privacy policy accepted terms_version=2 "));
    EXPECT_EQ(entries[1].level, shared::DiagnosticLevel::warn);
    EXPECT_EQ(entries[1].event, "posture");
    EXPECT_EQ(entries[1].message,
              "the consent record could not be saved; the terms will be asked for again at the next start");
}

TEST_F(ConsentModelTest, RefusedAcceptChangesNothing) {
    const struct {
        const char* name;
        bool acknowledged;
        bool accepted;
        bool privacyMissing;
    } cases[] = {
        {"extension not acknowledged", false, true, false},
        {"agreements not accepted", true, false, false},
        {"a document missing", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.privacyMissing) writeDocument("PRIVACY", " \n");
        const auto model = launch();
        int announced = 0;
        for (const auto signal : {&ConsentModel::recordChanged, &ConsentModel::promptChanged,
                                  &ConsentModel::presentedChanged})
            QObject::connect(model.get(), signal, [&announced] { ++announced; });
        model->accept(c.acknowledged, c.accepted);
        EXPECT_FALSE(stored());
        EXPECT_EQ(announced, 0);
        EXPECT_TRUE(model->isPresented());
        EXPECT_FALSE(model->record());
        EXPECT_TRUE(log_.entries().empty());
    }
}

TEST_F(ConsentModelTest, RelaunchWithNewerBuildAsksNothingAndKeepsTheRecord) {
    launch("57")->accept(true, true);
    const auto before = stored();
    const auto model = launch("58");
    EXPECT_EQ(model->prompt(), ConsentPrompt::satisfied());
    EXPECT_FALSE(model->isPresented());
    EXPECT_EQ(model->record()->appBuild, "57");
    EXPECT_EQ(stored(), before);
}

TEST_F(ConsentModelTest, ChangedPrivacyPolicyAsksAgainAndAgreeingStoresTheNewVersion) {
    launch()->accept(true, true);
    writeDocument("PRIVACY", "# Privacy Policy\n\nNo version here, edited.\n");
    const auto model = launch();
    EXPECT_EQ(model->prompt(), ConsentPrompt::documentsChanged(false, true));
    EXPECT_TRUE(model->isPresented());
    model->accept(true, true);
    EXPECT_EQ(ConsentGate::decode(stored())->privacyVersion, model->required().privacy);
    EXPECT_EQ(launch()->prompt(), ConsentPrompt::satisfied());
}

TEST_F(ConsentModelTest, UnknownBuildIsRecordedAndLoggedAsUnknown) {
    const auto model = launch(std::nullopt);
    model->accept(true, true);
    EXPECT_EQ(ConsentGate::decode(stored())->appBuild, "unknown");
    EXPECT_TRUE(log_.messages().at(0).ends_with(" build=unknown"));
}

TEST_F(ConsentModelTest, UnreadableStoredRecordAsksAsOnFirstRunAndIsOverwritten) {
    defaults_.set(ConsentModel::recordKey(), std::string("{not json"));
    const auto model = launch();
    EXPECT_EQ(model->prompt(), ConsentPrompt::firstRun());
    model->accept(true, true);
    EXPECT_TRUE(ConsentGate::decode(stored()));
}

}  // namespace
}  // namespace brackenfold::app::consent
