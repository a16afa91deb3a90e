/*
 * Appends records and hands out copies of the list under one mutex, so later writes leave a
 * caller's copy unchanged.
 */
#include "platform/log/capturing_sink.hpp"

namespace brackenfold::platform::log {

void CapturingSink::write(const Record& record) {
    const std::lock_guard lock(mutex_);
    records_.push_back(record);
}

std::vector<Record> CapturingSink::records() const {
    const std::lock_guard lock(mutex_);
    return records_;
}

}  // namespace brackenfold::platform::log
