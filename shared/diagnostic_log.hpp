#pragma once

// The diagnostics log: a plain-text record, in the shared directory, of what
// the app and the filter daemon did. Recording a line only formats it and
// appends it to a bounded buffer; every 2 s the log's own queue writes the
// buffer to the role's file, rolling the file over near 1.5 MB. Lines that do
// not fit the buffer are counted and the count is written as a line of its
// own; a write that fails puts back what it did not write.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/flow/clock.hpp"
#include "platform/bundle/bundle_info.hpp"
#include "platform/defaults/user_defaults.hpp"
#include "platform/dispatch/dispatcher.hpp"
#include "platform/notify/notification_center.hpp"
#include "platform/paths/directory.hpp"
#include "platform/paths/shared_location.hpp"
#include "shared/diagnostic_vocabulary.hpp"

namespace brackenfold::shared {

class DiagnosticLog final : public std::enable_shared_from_this<DiagnosticLog> {
public:
    struct Services {
        platform::paths::SharedLocation location;
        std::shared_ptr<platform::dispatch::Dispatcher> dispatcher;
        std::shared_ptr<const nerit::flow::Clock> clock;
    };

    static constexpr std::size_t bufferLimit = 4096;
    // A write that would take the current file past this many bytes rolls it first.
    static constexpr std::uint64_t rollOverBytes = 1'500'000;
    static constexpr std::chrono::seconds drainPeriod{2};
    static constexpr std::string_view recordingDetailKey = "diagnostics.recordingDetail";

    // Hold the log in a shared_ptr: its queued work and timer hold it weakly.
    static std::shared_ptr<DiagnosticLog> create(DiagnosticSubsystem subsystem, Services services);
    // The two logs of this process on the system's shared directory, created
    // on first use and never destroyed. A program writes only its own role;
    // the app keeps the other so that a purge can empty it too.
    static DiagnosticLog& appLog();
    static DiagnosticLog& extensionLog();

    DiagnosticLog(const DiagnosticLog&) = delete;
    DiagnosticLog& operator=(const DiagnosticLog&) = delete;

    DiagnosticSubsystem subsystem() const { return subsystem_; }
    DiagnosticLevel minimumLevel() const;
    void setMinimumLevel(DiagnosticLevel level);
    // The recording detail the user chose: the integer 0 to 3 stored under
    // "diagnostics.recordingDetail"; absent when missing, not an integer or
    // out of range.
    static std::optional<DiagnosticLevel> persistedMinimumLevel(const platform::defaults::UserDefaults& defaults);
    static std::optional<DiagnosticLevel> persistedMinimumLevel();

    // Records one line. `message` is called, on this thread, only when the
    // level passes the minimum level; it returns the message text.
    template <class Producer>
    void log(DiagnosticLevel level, DiagnosticEvent event, Producer&& message) {
        if (levelValue(level) > levelValue(minimumLevel())) return;
        const auto now = services_.clock->now();
        record(now, level, event, std::string(std::invoke(std::forward<Producer>(message))));
    }
    template <class Producer>
    void info(DiagnosticEvent event, Producer&& message) {
        log(DiagnosticLevel::info, event, std::forward<Producer>(message));
    }
    template <class Producer>
    void warn(DiagnosticEvent event, Producer&& message) {
        log(DiagnosticLevel::warn, event, std::forward<Producer>(message));
    }
    template <class Producer>
    void error(DiagnosticEvent event, Producer&& message) {
        log(DiagnosticLevel::error, event, std::forward<Producer>(message));
    }

    // Starts the drain every 2 s, the first 2 s from now; later calls do
    // nothing. Until then lines only collect in the buffer.
    void start();
    // Drains now, after any file work already queued, and waits for that at
    // most `timeout`; on time-out the drain still happens later.
    void flushNow(std::chrono::milliseconds timeout);
    // Empties the buffer and deletes this role's two files, also discarding
    // lines recorded until the deletion runs on the log's queue.
    void purgeOwnFiles();

    // "<short version> (<build number>)", "unknown" for a missing part.
    static std::string bundleVersion(const platform::bundle::BundleInfo& bundle);
    static std::string bundleVersion();

    std::filesystem::path currentPath() const;
    std::filesystem::path rolledPath(int n) const;

    // One line of the file, without its line feed.
    static std::string format(DiagnosticDate date, DiagnosticLevel level, DiagnosticSubsystem subsystem,
                              DiagnosticEvent event, std::string_view message);
    // Never fails: a line that does not read as `format` writes it comes back
    // dated in the distant past, at level info, for `fallbackSubsystem`, with
    // the whole line as its message.
    static DiagnosticEntry parse(std::string_view line, DiagnosticSubsystem fallbackSubsystem);
    static std::optional<DiagnosticDate> stampDate(std::string_view text);

    // Reading, export and purge of both roles' files, straight from the files.
    static std::vector<std::filesystem::path> allPaths(const platform::paths::SharedLocation& location);
    static std::int64_t totalSizeBytes(const platform::paths::SharedLocation& location);
    // The newest `limit` entries of both roles, oldest first.
    static std::vector<DiagnosticEntry> readMerged(const platform::paths::SharedLocation& location,
                                                   std::size_t limit = std::numeric_limits<std::size_t>::max());
    static std::string exportText(const platform::paths::SharedLocation& location,
                                  std::size_t limit = std::numeric_limits<std::size_t>::max());
    // Asks a running filter daemon to delete its files, empties both logs'
    // buffers and deletes the four files; true when none exists afterwards.
    static bool purge(platform::notify::NotificationCenter& center, DiagnosticLog& extension, DiagnosticLog& app);
    static bool purge();
    static const std::string& purgeNotificationName();

private:
    DiagnosticLog(DiagnosticSubsystem subsystem, Services services);

    void record(nerit::flow::Instant time, DiagnosticLevel level, DiagnosticEvent event, std::string_view message);
    void clearBuffer();
    void drain();
    void rotateIfNeeded(const platform::paths::Directory& directory, std::uint64_t incoming);
    platform::paths::Appended append(const platform::paths::Directory& directory, std::string_view data);
    void requeue(std::vector<std::string> lines);
    static std::string currentName(DiagnosticSubsystem role);
    static std::string rolledName(DiagnosticSubsystem role, int n);
    // App current, app rolled, extension current, extension rolled.
    static std::vector<std::string> allNames();
    mode_t fileMode() const;

    const DiagnosticSubsystem subsystem_;
    const Services services_;

    // Guards the minimum level, the buffer and the drop count; held only for
    // those field operations, never while formatting or touching files.
    mutable std::mutex lock_;
    DiagnosticLevel minimumLevel_ = DiagnosticLevel::info;
    std::deque<std::string> buffer_;
    std::int64_t droppedSinceLastFlush_ = 0;

    // All file work and the timer run here, one task at a time.
    const std::shared_ptr<platform::dispatch::Queue> ioQueue_;
    // Touched only on ioQueue_.
    std::unique_ptr<platform::dispatch::Timer> timer_;
};

}  // namespace brackenfold::shared
