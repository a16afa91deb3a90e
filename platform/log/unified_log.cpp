/*
 * Combines the logger's two tags with the caller's level and text into one record and hands it to
 * the shared sink.
 */
#include "platform/log/unified_log.hpp"

#include <utility>

namespace brackenfold::platform::log {

Logger::Logger(std::shared_ptr<Sink> sink, std::string subsystem, std::string category)
    : sink_(std::move(sink)), subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void Logger::write(Level level, std::string_view message) const {
    sink_->write(Record{level, subsystem_, category_, std::string(message)});
}

}  // namespace brackenfold::platform::log
