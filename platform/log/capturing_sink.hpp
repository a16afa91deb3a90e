#pragma once

#include <mutex>
#include <vector>

#include "platform/log/unified_log.hpp"

namespace brackenfold::platform::log {

// Keeps every record in memory so that tests can look at what was logged.
class CapturingSink final : public Sink {
public:
    void write(const Record& record) override;
    std::vector<Record> records() const;

private:
    mutable std::mutex mutex_;
    std::vector<Record> records_;
};

}  // namespace brackenfold::platform::log
