#pragma once

// The app's dispatcher: its main queue is the Qt event loop of the main
// thread, so that work the services hand to the main queue runs beside the
// screens; serial queues, concurrent work and waits come from the dispatcher
// it wraps.

#include <memory>
#include <string>

#include "platform/dispatch/dispatcher.hpp"

namespace brackenfold::app {

class QtDispatcher final : public platform::dispatch::Dispatcher {
public:
    explicit QtDispatcher(std::shared_ptr<platform::dispatch::Dispatcher> background);

    std::shared_ptr<platform::dispatch::Queue> makeSerialQueue(std::string label) override;
    // Runs tasks on the thread of the QCoreApplication. Tasks submitted before
    // the first application object exists wait for it and run, in order, once
    // its event loop runs; tasks submitted after it is gone are dropped, since
    // nothing would ever run them.
    std::shared_ptr<platform::dispatch::Queue> mainQueue() override;
    void concurrent(platform::dispatch::Task task) override;
    std::shared_ptr<platform::dispatch::Completion> makeCompletion() override;

private:
    std::shared_ptr<platform::dispatch::Dispatcher> background_;
    std::shared_ptr<platform::dispatch::Queue> main_;
};

// The app-wide one, over the system's threaded dispatcher.
std::shared_ptr<platform::dispatch::Dispatcher> qtDispatcher();

}  // namespace brackenfold::app
