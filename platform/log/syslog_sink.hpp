#pragma once

#include <string>
#include <string_view>

#include "platform/log/unified_log.hpp"

namespace brackenfold::platform::log {

// Lines go to syslog with the subsystem as ident and the category in front of
// the message: "[category] message".
class SyslogSink final : public Sink {
public:
    explicit SyslogSink(std::string_view subsystem);
    ~SyslogSink() override;
    SyslogSink(const SyslogSink&) = delete;
    SyslogSink& operator=(const SyslogSink&) = delete;

    void write(const Record& record) override;

private:
    // syslog keeps the pointer it was opened with, so the text lives here.
    std::string ident_;
};

}  // namespace brackenfold::platform::log
