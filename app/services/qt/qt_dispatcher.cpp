#include "app/services/qt/qt_dispatcher.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

namespace brackenfold::app {
namespace {

using platform::dispatch::Duration;
using platform::dispatch::Task;

// Services start, and hand work to the main queue, before the program has
// created its application object; that work waits here for the object. Once
// an application has come and gone nothing would run it, so it is dropped.
struct HeldTasks {
    std::mutex mutex;
    std::vector<Task> tasks;
    bool applicationSeen = false;
};

HeldTasks& heldTasks() {
    // Never destroyed: tasks may be handed over while statics are torn down.
    static HeldTasks* const held = new HeldTasks;
    return *held;
}

// Runs from the application object's constructor, on its thread.
void postHeldTasks() {
    HeldTasks& held = heldTasks();
    // Posted under the lock, so a task handed over meanwhile queues behind them.
    const std::lock_guard lock(held.mutex);
    held.applicationSeen = true;
    for (Task& task : held.tasks) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
    }
    held.tasks.clear();
}

Q_COREAPP_STARTUP_FUNCTION(postHeldTasks)

// Posts `task` to the application's thread, or holds it until the first
// application object exists; false when the application is already gone.
bool post(Task task) {
    HeldTasks& held = heldTasks();
    const std::lock_guard lock(held.mutex);
    QCoreApplication* const application = QCoreApplication::instance();
    if (application == nullptr) {
        if (held.applicationSeen) return false;
        held.tasks.push_back(std::move(task));
        return true;
    }
    return QMetaObject::invokeMethod(application, std::move(task), Qt::QueuedConnection);
}

std::chrono::milliseconds wholeMilliseconds(Duration duration) {
    // Round up, so a deadline is never met early.
    return std::chrono::ceil<std::chrono::milliseconds>(std::max(duration, Duration::zero()));
}

// A repeating timer on the event loop. Only the main thread touches the
// QTimer; `cancelled` is what other threads see.
struct TimerState {
    std::atomic<bool> cancelled = false;
    QPointer<QTimer> timer;
};

class MainTimer final : public platform::dispatch::Timer {
public:
    explicit MainTimer(std::shared_ptr<TimerState> state) : state_(std::move(state)) {}
    ~MainTimer() override { cancel(); }
    MainTimer(const MainTimer&) = delete;
    MainTimer& operator=(const MainTimer&) = delete;

    void cancel() override {
        if (state_->cancelled.exchange(true)) return;
        post([state = state_] {
            if (state->timer) state->timer->deleteLater();
        });
    }

private:
    std::shared_ptr<TimerState> state_;
};

class MainQueue final : public platform::dispatch::Queue {
public:
    const std::string& label() const override { return label_; }

    void async(Task task) override { post(std::move(task)); }

    void after(Duration delay, Task task) override {
        // Timers belong to the thread that starts them: start it there.
        post([delay, task = std::move(task)]() mutable {
            QTimer::singleShot(wholeMilliseconds(delay), QCoreApplication::instance(), std::move(task));
        });
    }

    std::unique_ptr<platform::dispatch::Timer> schedule(Duration first, Duration interval, Task handler) override {
        auto state = std::make_shared<TimerState>();
        post([state, first, interval, handler = std::move(handler)]() mutable {
            if (state->cancelled) return;
            // Parented to the application, so a timer never cancelled goes with it.
            auto* timer = new QTimer(QCoreApplication::instance());
            state->timer = timer;
            timer->setInterval(wholeMilliseconds(first));
            QObject::connect(timer, &QTimer::timeout, timer, [state, timer, interval, handler = std::move(handler)] {
                if (state->cancelled) return;
                timer->setInterval(wholeMilliseconds(interval));
                handler();
            });
            timer->start();
        });
        return std::make_unique<MainTimer>(std::move(state));
    }

private:
    const std::string label_ = "main";
};

}  // namespace

QtDispatcher::QtDispatcher(std::shared_ptr<platform::dispatch::Dispatcher> background)
    : background_(std::move(background)), main_(std::make_shared<MainQueue>()) {}

std::shared_ptr<platform::dispatch::Queue> QtDispatcher::makeSerialQueue(std::string label) {
    return background_->makeSerialQueue(std::move(label));
}

std::shared_ptr<platform::dispatch::Queue> QtDispatcher::mainQueue() { return main_; }

void QtDispatcher::concurrent(platform::dispatch::Task task) { background_->concurrent(std::move(task)); }

std::shared_ptr<platform::dispatch::Completion> QtDispatcher::makeCompletion() { return background_->makeCompletion(); }

std::shared_ptr<platform::dispatch::Dispatcher> qtDispatcher() {
    static const std::shared_ptr<platform::dispatch::Dispatcher> dispatcher =
        std::make_shared<QtDispatcher>(platform::dispatch::systemDispatcher());
    return dispatcher;
}

}  // namespace brackenfold::app
