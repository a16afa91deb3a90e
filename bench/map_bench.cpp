// The connection map's cost: one frame drawn on the software renderer at
// 1,000 country points holding 5,000 flows, with arcs and comets from a
// home region (the still layers reused, as between frames of one snapshot,
// size and theme); what telling whether a frame is needed costs; the still
// layers of a new snapshot, which the canvas draws on a worker; the
// aggregation of 5,000 flows into points; what a new snapshot costs the
// main thread; and the share of one core the whole map screen takes in an
// offscreen window while nothing changes, comets moving (a home region) and
// still (none), over 12 countries, over every country with a centroid and
// over none (the pulsing home marker alone).

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/map/map_canvas.hpp"
#include "app/map/map_drawing.hpp"
#include "app/map/map_model.hpp"
#include "app/shell/design/shell_style.hpp"
#include "core/flow/clock.hpp"
#include "platform/dispatch/manual_dispatcher.hpp"

Q_IMPORT_QML_PLUGIN(Brackenfold_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_MapPlugin)

namespace {

using namespace brackenfold;
using namespace brackenfold::app;

constexpr int pointCount = 1'000;
constexpr int flowCount = 5'000;
const MapSize canvas{1180, 600};

// 1,000 points spread over the map whose counts add up to 5,000.
std::vector<MapPoint> manyPoints() {
    std::vector<MapPoint> points;
    for (int i = 0; i < pointCount; ++i) {
        const auto status = static_cast<FlowStatus>(i % 4);
        points.push_back({{}, -50.0 + (i * 37 % 130), -175.0 + i * 0.35, "P" + std::to_string(i % 100),
                          status, flowCount / pointCount + (i % 3 == 0 ? 1 : 0) - (i % 3 == 1 ? 1 : 0)});
    }
    return points;
}

// Arg 1: with a home region (arcs and comets), 0: without.
void mapFrame(benchmark::State& state) {
    const std::optional<GeoCentroids::Location> home =
        state.range(0) != 0 ? std::optional<GeoCentroids::Location>(GeoCentroids::Location{51, 10}) : std::nullopt;
    const std::vector<MapPoint> points = manyPoints();
    const std::vector<LandDot> land = MapGeo::landDots();
    const MapPalette palette = MapPalette::current();
    MapBaseLayer base;
    QImage image(static_cast<int>(canvas.width), static_cast<int>(canvas.height), QImage::Format_ARGB32_Premultiplied);
    double time = 100;
    for (auto _ : state) {
        QPainter painter(&image);
        drawMap(painter, canvas, time, {land, home, points, std::string_view("P7")}, palette, base);
        painter.end();
        time += 1.0 / 30;
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(mapFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// What the canvas works out before each frame at 1,000 points to see
// whether anything visible moved, and then draws: the moving marks' sprites.
void mapSpritesOfAFrame(benchmark::State& state) {
    const std::vector<MapPoint> points = manyPoints();
    const std::vector<LandDot> land = MapGeo::landDots();
    const MapScene scene{land, GeoCentroids::Location{51, 10}, points, std::nullopt};
    const SpriteColors colors = MapPalette::current().spriteColors();
    MapSprites sprites;
    double time = 100;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mapSprites(canvas, time, scene, colors, sprites, 1));
        time += 1.0 / 30;
    }
}
BENCHMARK(mapSpritesOfAFrame)->Unit(benchmark::kMicrosecond);

// The still layers after a new snapshot: every point's status changes, so
// the arcs and dots are drawn anew over the reused base layer. The canvas
// does this on its worker, never on the main thread.
void mapStillLayersOfASnapshot(benchmark::State& state) {
    const std::optional<GeoCentroids::Location> home =
        state.range(0) != 0 ? std::optional<GeoCentroids::Location>(GeoCentroids::Location{51, 10}) : std::nullopt;
    std::vector<MapPoint> points = manyPoints();
    const std::vector<LandDot> land = MapGeo::landDots();
    const MapPalette palette = MapPalette::current();
    MapBaseLayer base;
    QImage image(static_cast<int>(canvas.width), static_cast<int>(canvas.height), QImage::Format_ARGB32_Premultiplied);
    double time = 100;
    for (auto _ : state) {
        for (MapPoint& point : points) point.status = static_cast<FlowStatus>((static_cast<int>(point.status) + 1) % 4);
        QPainter painter(&image);
        drawMap(painter, canvas, time, {land, home, points, std::string_view("P7")}, palette, base);
        painter.end();
        time += 1.0 / 30;
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(mapStillLayersOfASnapshot)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

std::vector<shared::SharedFlow> manyFlows() {
    std::vector<shared::SharedFlow> flows;
    for (int i = 0; i < flowCount; ++i) {
        shared::SharedFlow flow;
        flow.id = static_cast<std::uint64_t>(i + 1);
        flow.processName = "process-" + std::to_string(i % 150);
        flow.ip = "10.0." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
        flow.state = i % 7 == 0 ? "denied" : "allowed";
        flows.push_back(std::move(flow));
    }
    return flows;
}

const std::vector<std::string> someCountries = {"US", "DE", "JP", "FR", "GB", "BR", "IN", "AU", "CA", "ZA", "NL", "SE"};

std::vector<std::string> everyCountry() {
    std::vector<std::string> codes;
    for (const auto& [code, location] : GeoCentroids::table()) codes.push_back(code);
    std::sort(codes.begin(), codes.end());
    return codes;
}

// Addresses spread over the first `count` of the codes by their hash.
CountryLookup lookupOver(std::vector<std::string> codes) {
    return CountryLookup(true, [codes = std::move(codes)](const std::string& address) -> std::optional<std::string> {
        return codes[std::hash<std::string>{}(address) % codes.size()];
    });
}

void mapAggregate(benchmark::State& state) {
    const std::vector<shared::SharedFlow> flows = manyFlows();
    const CountryLookup countries = lookupOver(someCountries);
    for (auto _ : state) benchmark::DoNotOptimize(aggregatePoints(flows, countries));
}
BENCHMARK(mapAggregate)->Unit(benchmark::kMillisecond);

// What a new snapshot of 5,000 flows over every country costs the main
// thread: the model's aggregation, its lists and the canvas's request for
// new still layers (drawn on the worker, left out here). Every snapshot
// flips the flows' states, so every point changes.
void mapSnapshotOnTheMainThread(benchmark::State& state) {
    std::vector<shared::SharedFlow> flows = manyFlows();
    const CountryLookup countries = lookupOver(everyCountry());
    LiveSnapshot snapshot(flows, {});
    SnapshotHandler publish;
    MapModel model({[&](QObject&, const SnapshotHandler& handler) {
                        publish = handler;
                        handler(snapshot);
                    },
                    &countries, [] { return std::int64_t{1'800'000'000'000}; }, std::optional<std::string>("DE")});
    const auto dispatcher = std::make_shared<platform::dispatch::ManualDispatcher>(
        std::make_shared<nerit::flow::ManualClock>(nerit::flow::from_unix_ms(1'800'000'000'000)));
    MapCanvas mapCanvas;
    mapCanvas.setDispatcher(dispatcher);
    mapCanvas.setSize({1180, 643});
    mapCanvas.setModel(&model);
    QImage image(1180, 643, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        mapCanvas.paint(&painter);
    }
    dispatcher->suspend("map still layers");
    bool denied = false;
    for (auto _ : state) {
        state.PauseTiming();
        denied = !denied;
        for (shared::SharedFlow& flow : flows) flow.state = denied ? "denied" : "allowed";
        snapshot = LiveSnapshot(flows, {});
        state.ResumeTiming();
        publish(snapshot);
        state.PauseTiming();
        dispatcher->resume("map still layers");
        dispatcher->runUntilIdle();
        dispatcher->suspend("map still layers");
        state.ResumeTiming();
    }
    state.counters["points"] = static_cast<double>(model.points().size());
}
BENCHMARK(mapSnapshotOnTheMainThread)->Unit(benchmark::kMillisecond);

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The screen at the window's size, fed one snapshot of 5,000 flows over 12
// countries (second argument 0) or all 213 with a centroid (1), or of no
// flows at all (2), left alone for two seconds per iteration; the counter is
// the share of one core the process spent meanwhile.
void mapIdle(benchmark::State& state) {
    const bool home = state.range(0) != 0;
    const std::vector<shared::SharedFlow> flows = state.range(1) != 2 ? manyFlows() : std::vector<shared::SharedFlow>{};
    const CountryLookup countries = lookupOver(state.range(1) != 0 ? everyCountry() : someCountries);
    const LiveSnapshot snapshot(flows, {});
    MapModel model({[&snapshot](QObject&, const SnapshotHandler& handler) { handler(snapshot); }, &countries,
                    [] { return std::int64_t{1'800'000'000'000}; },
                    home ? std::optional<std::string>("DE") : std::nullopt});
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import Brackenfold.Map\nMapScreen {}\n", QUrl());
    std::unique_ptr<QObject> created(component.createWithInitialProperties({{"model", QVariant::fromValue(&model)}}));
    auto* screen = qobject_cast<QQuickItem*>(created.get());
    if (!screen) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    QQuickWindow window;
    screen->setParentItem(window.contentItem());
    window.resize(1180, 726);
    screen->setSize(window.size());
    window.show();
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();

    double busy = 0;
    double wall = 0;
    for (auto _ : state) {
        const double cpuStart = processCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        QTimer::singleShot(2'000, &loop, &QEventLoop::quit);
        loop.exec();
        busy += processCpuSeconds() - cpuStart;
        wall += static_cast<double>(clock.nsecsElapsed()) / 1e9;
    }
    state.counters["core_percent"] = 100 * busy / wall;
}
BENCHMARK(mapIdle)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({0, 0})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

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
