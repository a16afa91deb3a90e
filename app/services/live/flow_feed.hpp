#pragma once

// The app's one source of live traffic. It reads flows.json and
// sni-names.json once when created, on the creating thread, so the first
// observer sees data at once, then every 2 s off the main thread, and
// publishes each merged read as a new snapshot on the main thread, whether
// or not anything changed. Observers compare the snapshot's fingerprints to
// skip work. It never writes anything and never reports an error: a missing
// or malformed file reads as empty.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include <QObject>

#include "app/services/live/live_snapshot.hpp"
#include "platform/dispatch/dispatcher.hpp"

namespace brackenfold::app {

class FlowFeed final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int flowCount READ flowCount NOTIFY snapshotChanged)
    Q_PROPERTY(bool fresh READ isFresh NOTIFY snapshotChanged)

public:
    static constexpr std::chrono::seconds pollInterval{2};

    // Produces one snapshot; runs on the creating thread once, then on a
    // background queue.
    using Reader = std::function<LiveSnapshot()>;

    // Publishes on `dispatcher`'s main queue, which must run on the thread
    // that owns this object.
    FlowFeed(Reader reader, std::shared_ptr<platform::dispatch::Dispatcher> dispatcher, QObject* parent = nullptr);
    // Stops the polling; a read still running is dropped.
    ~FlowFeed() override;
    FlowFeed(const FlowFeed&) = delete;
    FlowFeed& operator=(const FlowFeed&) = delete;

    // The feed on the machine's shared directory, polling through the Qt
    // event loop. Created on first use, which must be on the main thread,
    // and kept for the life of the app.
    static FlowFeed& shared();

    // A reader of the two files in `directory`.
    static Reader filesIn(std::filesystem::path directory);

    // The latest snapshot; never null. Holding it keeps it alive after the
    // feed has moved on.
    std::shared_ptr<const LiveSnapshot> snapshot() const { return snapshot_; }

    int flowCount() const { return static_cast<int>(snapshot_->flows.size()); }
    bool isFresh() const { return snapshot_->isFresh(); }

signals:
    // After every assignment of the snapshot, also when it equals the last.
    void snapshotChanged();

private:
    struct Poller;

    void publish(std::shared_ptr<const LiveSnapshot> snapshot);

    std::shared_ptr<const LiveSnapshot> snapshot_;
    std::shared_ptr<Poller> poller_;
};

}  // namespace brackenfold::app
