#pragma once

// For tests: an app log of its own in a temporary directory, on a clock and
// dispatcher of its own, so reading it back never moves the time of the
// service under test.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/manual_dispatcher.hpp"
#include "platform/paths/temporary_location.hpp"
#include "shared/diagnostic_log.hpp"
#include "shared/test_support.hpp"

namespace brackenfold::app::testing {

class LogCapture {
public:
    LogCapture() {
        std::filesystem::create_directories(location_.location().directory);
        log_->setMinimumLevel(shared::DiagnosticLevel::debug);
    }

    shared::DiagnosticLog& log() { return *log_; }

    // Every line written so far, as the file holds it.
    std::vector<shared::DiagnosticEntry> entries() {
        log_->flushNow(std::chrono::seconds(1));
        std::vector<shared::DiagnosticEntry> parsed;
        for (const auto& line : shared::testing::linesOf(log_->currentPath())) {
            parsed.push_back(shared::DiagnosticLog::parse(line, shared::DiagnosticSubsystem::app));
        }
        return parsed;
    }

    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const auto& entry : entries()) out.push_back(entry.message);
        return out;
    }

private:
    platform::paths::TemporaryLocation location_;
    std::shared_ptr<nerit::flow::ManualClock> clock_ = std::make_shared<nerit::flow::ManualClock>(
        nerit::flow::Instant(std::chrono::milliseconds(1'741'940'813'000)));
    std::shared_ptr<platform::dispatch::ManualDispatcher> dispatcher_ =
        std::make_shared<platform::dispatch::ManualDispatcher>(clock_);
    std::shared_ptr<shared::DiagnosticLog> log_ = shared::DiagnosticLog::create(
        shared::DiagnosticSubsystem::app,
        {.location = location_.location(), .dispatcher = dispatcher_, .clock = clock_});
};

}  // namespace brackenfold::app::testing
