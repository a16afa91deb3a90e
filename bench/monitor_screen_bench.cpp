// The live monitor's screen on the main thread: a 2 s snapshot taken into
// the list and the rows on screen, and one keystroke of search narrowing the
// list on screen. The groups' build runs on the worker, untimed (monitor_bench
// measures it); drawing is the render thread's and is left out: the list is
// laid out, its rows created or rebound, and nothing more.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>
#include <string>
#include <vector>

#include "app/monitor/icons/quiet_icons.hpp"
#include "app/shell/screens/fixtures.hpp"
#include "app/shell/design/shell_style.hpp"
#include "bench/monitor_bench_fixture.hpp"

Q_IMPORT_QML_PLUGIN(Brackenfold_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_IconsPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_MonitorPlugin)

namespace {

using namespace brackenfold;
using namespace brackenfold::app;
using namespace brackenfold::app::bench;

// The monitor screen in a window of the app's default size, over `monitor`.
class Screen {
public:
    explicit Screen(Monitor& monitor) {
        engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
        testing::installQuietIcons(engine_);
        firewall_.status = FirewallStatusObject::Enabled;
        QQmlComponent component(&engine_);
        component.setData("import Brackenfold.Monitor\nMonitorScreen {}\n", QUrl());
        item_.reset(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{"viewModel", QVariant::fromValue<QObject*>(&monitor.model)},
                                                   {"firewall", QVariant::fromValue<QObject*>(&firewall_)},
                                                   {"rules", QVariant::fromValue<QObject*>(&rules_)}})));
        if (!item_) return;
        window_.resize(900, 726);
        item_->setParentItem(window_.contentItem());
        item_->setSize(window_.size());
        window_.show();
        settle();
    }

    bool created() const { return item_ != nullptr; }
    QQuickItem* item() const { return item_.get(); }

    // What the main thread does before the next frame: queued work, then
    // the list laid out with its rows.
    void settle() {
        QCoreApplication::processEvents();
        if (QQuickItem* list = this->list()) QMetaObject::invokeMethod(list, "forceLayout");
    }

private:
    QQuickItem* list() const {
        const QList<QQuickItem*> found = item_->findChildren<QQuickItem*>(QStringLiteral("monitorList"));
        return found.isEmpty() ? nullptr : found.front();
    }

    QQmlEngine engine_;
    QQuickWindow window_;
    screens::FixtureFirewall firewall_;
    screens::FixtureRules rules_;
    std::unique_ptr<QQuickItem> item_;
};

// A snapshot on the main thread: the cards and the hand-off to the worker,
// then the built groups taken, the list updated in place and the rows on
// screen rebound.
void BM_MonitorScreenSnapshot(benchmark::State& state) {
    const auto snapshots = polls(static_cast<int>(state.range(0)));
    Monitor monitor;
    monitor.publish(snapshots[0]);
    Screen screen(monitor);
    if (!screen.created()) {
        state.SkipWithError("the monitor screen could not be created");
        return;
    }
    // The screen keeps a list of its own; the app has no other.
    const int rows = monitor.list.rowCount();
    monitor.list.setViewModel(nullptr);
    timeSnapshotsOnTheMainThread(state, monitor, snapshots, [&screen] { screen.settle(); });
    state.counters["rows"] = rows;
}
BENCHMARK(BM_MonitorScreenSnapshot)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// One typed letter in the window's search, "g" to "github" and back, to the
// list on screen.
void BM_MonitorScreenKeystroke(benchmark::State& state) {
    const auto snapshots = polls(static_cast<int>(state.range(0)));
    Monitor monitor;
    monitor.publish(snapshots[0]);
    Screen screen(monitor);
    if (!screen.created()) {
        state.SkipWithError("the monitor screen could not be created");
        return;
    }
    const std::vector<QString> typed = keystrokes("github");
    std::size_t key = 0;
    for (auto _ : state) {
        screen.item()->setProperty("searchText", typed[key++ % typed.size()]);
        screen.settle();
    }
}
BENCHMARK(BM_MonitorScreenKeystroke)->Arg(10'000)->Unit(benchmark::kMillisecond);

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
