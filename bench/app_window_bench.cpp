// One 2 s live snapshot applied on the main thread to what the main window
// and the tray panel show: the review state behind the sidebar and the tray's
// review row, the tray panel's counts and recent list, and the QML bindings
// of both views. Decoding flows.json happens off the main thread and is not
// part of this (live_bench measures it).

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>
#include <vector>

#include "app/services/review/fake_feed.hpp"
#include "app/services/review/silent_mode.hpp"
#include "app/services/rules/rules_test_support.hpp"
#include "app/shell/screens/fixtures.hpp"
#include "app/shell/design/shell_style.hpp"
#include "app/shell/window/tray_panel_model.hpp"
#include "platform/defaults/memory_defaults.hpp"

Q_IMPORT_QML_PLUGIN(Brackenfold_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_WindowPlugin)

namespace {

using namespace brackenfold;
using namespace brackenfold::app;

constexpr std::int64_t nowMs = 1'800'000'000'000;

// `count` flows of about count / 20 applications; `generation` moves every
// time and turns a share of the states, as consecutive polls do.
std::vector<shared::SharedFlow> flows(int count, int generation) {
    static const char* const states[] = {"allowed", "blocked", "pending", "closed"};
    std::vector<shared::SharedFlow> result;
    result.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        shared::SharedFlow f;
        f.id = static_cast<std::uint64_t>(i + 1);
        const int app = i % std::max(1, count / 20);
        f.processName = "process-" + std::to_string(app);
        f.signingId = "org.debian.package" + std::to_string(app) + ".program";
        f.ip = "198.51." + std::to_string((i / 250) % 250) + "." + std::to_string(i % 250);
        f.port = 443;
        f.proto = "tcp";
        f.bytesIn = static_cast<std::uint64_t>(i * 100 + generation);
        f.lastSeenMs = nowMs - (i * 7 + generation * 13) % 50'000;
        f.state = states[(i + generation) % 4];
        result.push_back(std::move(f));
    }
    return result;
}

QObject* create(QQmlEngine& engine, const char* type, const QVariantMap& properties) {
    QQmlComponent component(&engine);
    component.setData(QByteArray("import Brackenfold.Window\n") + type + " {}\n", QUrl());
    return component.createWithInitialProperties(properties);
}

void snapshotToWindowAndTray(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    testing::RulesWorld world;
    auto rules = world.makeStore();
    testing::FakeFeed feed;
    platform::defaults::MemoryDefaults defaults;
    testing::LogCapture capture;
    SilentMode review(SilentMode::Services{.subscribeToFeed = feed.subscription(),
                                           .ruleStore = rules.get(),
                                           .defaults = &defaults,
                                           .clock = world.clock,
                                           .log = &capture.log()});
    TrayPanelModel tray(feed.subscription(), [] { return nowMs; });
    screens::FixtureFirewall firewall;
    screens::FixtureRules ruleSummary;

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(1180, 726);
    std::unique_ptr<QObject> main(create(engine, "MainWindow",
                                         {{"firewall", QVariant::fromValue<QObject*>(&firewall)},
                                          {"rules", QVariant::fromValue<QObject*>(&ruleSummary)},
                                          {"review", QVariant::fromValue<QObject*>(&review)}}));
    std::unique_ptr<QObject> panel(create(engine, "TrayPanel",
                                          {{"model", QVariant::fromValue<QObject*>(&tray)},
                                           {"review", QVariant::fromValue<QObject*>(&review)}}));
    if (!main || !panel) {
        state.SkipWithError("the views could not be created");
        return;
    }
    qobject_cast<QQuickItem*>(main.get())->setParentItem(window.contentItem());
    qobject_cast<QQuickItem*>(panel.get())->setParentItem(window.contentItem());
    window.show();
    QCoreApplication::processEvents();

    const std::vector<shared::SharedFlow> polls[2] = {flows(count, 1), flows(count, 2)};
    int generation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The snapshot arrives built: merging and fingerprinting happen off the main thread.
        std::vector<shared::SharedFlow> next = polls[generation++ % 2];
        state.ResumeTiming();
        feed.publish(std::move(next));
        QCoreApplication::processEvents();
    }
}

BENCHMARK(snapshotToWindowAndTray)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);
    brackenfold::app::useShellStyle();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
