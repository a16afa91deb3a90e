/*
 * Sends records to the system log over the process-wide syslog connection, which the constructor
 * opens and the destructor closes.
 */
#include "platform/log/syslog_sink.hpp"

#include <syslog.h>

#include <memory>

namespace brackenfold::platform::log {
namespace {

int priority(Level level) {
    switch (level) {
        case Level::debug: return LOG_DEBUG;
        case Level::info: return LOG_INFO;
        case Level::notice: return LOG_NOTICE;
        case Level::error: return LOG_ERR;
        case Level::fault: return LOG_CRIT;
    }
    return LOG_INFO;
}

}  // namespace

SyslogSink::SyslogSink(std::string_view subsystem) : ident_(subsystem) {
    // openlog keeps this pointer instead of copying the text, so ident_ must stay unchanged while
    // the log is open.
    openlog(ident_.c_str(), LOG_PID | LOG_NDELAY, LOG_DAEMON);
}

SyslogSink::~SyslogSink() { closelog(); }

void SyslogSink::write(const Record& record) {
    // Messages may carry outside text; it is always an argument, never the format.
    syslog(priority(record.level), "[%s] %s", record.category.c_str(), record.message.c_str());
}

std::shared_ptr<Sink> systemSink(std::string_view subsystem) {
    // Made by the first call, whose subsystem stays in use; later calls get the same sink whatever
    // they pass.
    static const std::shared_ptr<Sink> sink = std::make_shared<SyslogSink>(subsystem);
    return sink;
}

}  // namespace brackenfold::platform::log
