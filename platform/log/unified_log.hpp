#pragma once

// Program-wide logging for operators: every program writes lines tagged with
// its subsystem (who) and a category (which component). Where the lines go is
// the sink's business: the system log in production, memory in tests.

#include <memory>
#include <string>
#include <string_view>

namespace brackenfold::platform::log {

enum class Level { debug, info, notice, error, fault };

struct Record {
    Level level = Level::info;
    std::string subsystem;
    std::string category;
    std::string message;
};

class Sink {
public:
    virtual ~Sink() = default;
    // Called from any thread.
    virtual void write(const Record& record) = 0;
};

// One component's logger. Cheap to copy; safe to use from any thread as long
// as its sink is.
class Logger {
public:
    Logger(std::shared_ptr<Sink> sink, std::string subsystem, std::string category);

    void debug(std::string_view message) const { write(Level::debug, message); }
    void info(std::string_view message) const { write(Level::info, message); }
    void notice(std::string_view message) const { write(Level::notice, message); }
    void error(std::string_view message) const { write(Level::error, message); }
    void fault(std::string_view message) const { write(Level::fault, message); }

    void write(Level level, std::string_view message) const;

private:
    std::shared_ptr<Sink> sink_;
    std::string subsystem_;
    std::string category_;
};

// The system log of this process, opened under `subsystem` on first use; later
// calls return the same sink whatever subsystem they name, because the system
// log has one identity per process.
std::shared_ptr<Sink> systemSink(std::string_view subsystem);

}  // namespace brackenfold::platform::log
