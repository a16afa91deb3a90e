/*
 * Carries log lines from the recording threads to a file. record formats a line and puts it in
 * buffer_ under lock_; drain, on ioQueue_, takes the whole buffer, joins it into one block, rolls
 * the file if needed and appends. Whatever was not written goes back to the front of the buffer
 * for the next drain. The timer, flushNow and purgeOwnFiles all go through that serial queue, so
 * this log's writes, rolls and deletions never overlap, and timer_ needs no lock.
 */
#include "shared/diagnostic_log.hpp"

#include <utility>

#include "shared/shared_identifiers.hpp"

namespace brackenfold::shared {

namespace paths = platform::paths;
namespace dispatch = platform::dispatch;

namespace {

// What a write cut short after `written` bytes of the joined batch left out.
// A line it stopped inside goes back as its rest alone, so the next write
// completes it instead of repeating its start.
std::vector<std::string> unwritten(std::vector<std::string> batch, std::size_t written) {
    auto line = batch.begin();
    // Each line counts one byte more than its size, for its line feed. With "abc" and "de" and 5
    // bytes written, "abc" uses up 4, and the remaining 1 cuts "de" to "e". The comparison is
    // strict so that 3 bytes written keeps "abc" as an empty line, whose missing line feed is then
    // written next time.
    for (; line != batch.end() && written > line->size(); ++line) written -= line->size() + 1;
    if (line == batch.end()) return {};
    line->erase(0, written);
    return {std::make_move_iterator(line), std::make_move_iterator(batch.end())};
}

std::string queueLabel(DiagnosticSubsystem subsystem) {
    return appBundleIdentifier() + ".diagnostics." + std::string(subsystemText(subsystem));
}

DiagnosticDate stamp(nerit::flow::Instant time) {
    // floor rounds towards the past for times before the epoch as well, where a plain
    // duration_cast would round towards zero.
    return DiagnosticDate(std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()));
}

std::shared_ptr<DiagnosticLog> makeSystemLog(DiagnosticSubsystem subsystem) {
    return DiagnosticLog::create(subsystem, {
                                                .location = paths::SharedLocation::system(),
                                                .dispatcher = dispatch::systemDispatcher(),
                                                .clock = nerit::flow::system_clock(),
                                            });
}

}  // namespace

// The queue is made through services_, not the parameter, which has been moved from by then. This
// needs services_ to stay declared before ioQueue_, since members are initialised in declaration
// order.
DiagnosticLog::DiagnosticLog(DiagnosticSubsystem subsystem, Services services)
    : subsystem_(subsystem),
      services_(std::move(services)),
      ioQueue_(services_.dispatcher->makeSerialQueue(queueLabel(subsystem))) {}

std::shared_ptr<DiagnosticLog> DiagnosticLog::create(DiagnosticSubsystem subsystem, Services services) {
    // The constructor is private, so make_shared could not call it.
    return std::shared_ptr<DiagnosticLog>(new DiagnosticLog(subsystem, std::move(services)));
}

DiagnosticLog& DiagnosticLog::appLog() {
    static const std::shared_ptr<DiagnosticLog> log = makeSystemLog(DiagnosticSubsystem::app);
    return *log;
}

DiagnosticLog& DiagnosticLog::extensionLog() {
    static const std::shared_ptr<DiagnosticLog> log = makeSystemLog(DiagnosticSubsystem::extensionFilter);
    return *log;
}

DiagnosticLevel DiagnosticLog::minimumLevel() const {
    const std::lock_guard lock(lock_);
    return minimumLevel_;
}

void DiagnosticLog::setMinimumLevel(DiagnosticLevel level) {
    const std::lock_guard lock(lock_);
    minimumLevel_ = level;
}

std::optional<DiagnosticLevel> DiagnosticLog::persistedMinimumLevel(const platform::defaults::UserDefaults& defaults) {
    const auto stored = defaults.integer(recordingDetailKey);
    if (!stored) return std::nullopt;
    return diagnosticLevel(*stored);
}

std::optional<DiagnosticLevel> DiagnosticLog::persistedMinimumLevel() {
    return persistedMinimumLevel(platform::defaults::standardDefaults());
}

void DiagnosticLog::record(nerit::flow::Instant time, DiagnosticLevel level, DiagnosticEvent event,
                           std::string_view message) {
    // Formatting comes before the lock, so threads wait for each other only around the buffer.
    // Lines therefore stand in the order their threads got the lock, which may differ slightly
    // from their stamps.
    std::string line = format(stamp(time), level, subsystem_, event, message);

    const std::lock_guard lock(lock_);
    buffer_.push_back(std::move(line));
    // With 4096 lines waiting, one more pushes out the oldest and adds one to the count that the
    // next drain reports.
    while (buffer_.size() > bufferLimit) {
        buffer_.pop_front();
        ++droppedSinceLastFlush_;
    }
}

void DiagnosticLog::clearBuffer() {
    const std::lock_guard lock(lock_);
    buffer_.clear();
    // Reset along with the buffer, or the next drain would report drops from before the purge.
    droppedSinceLastFlush_ = 0;
}

void DiagnosticLog::start() {
    // The timer_ check runs on the queue, so concurrent calls cannot create two timers. The log
    // owns the timer, so a strong reference in its callback would form a cycle and keep the log
    // alive forever.
    ioQueue_->async(dispatch::weakly(shared_from_this(), [](DiagnosticLog& log) {
        if (log.timer_) return;
        log.timer_ = log.ioQueue_->schedule(drainPeriod, drainPeriod,
                                            dispatch::weakly(log.shared_from_this(), [](DiagnosticLog& owner) {
                                                owner.drain();
                                            }));
    }));
}

void DiagnosticLog::flushNow(std::chrono::milliseconds timeout) {
    const auto done = services_.dispatcher->makeCompletion();
    // done is captured by value so that a task running after the time-out still has something to
    // signal. It signals even if the log is gone, which spares the caller the full wait. Called
    // from ioQueue_ itself, this would use up the whole timeout, since the task cannot start
    // before the caller returns.
    ioQueue_->async([weak = weak_from_this(), done] {
        if (const auto log = weak.lock()) log->drain();
        done->signal();
    });
    // A hung file system must not hold the caller: past the timeout it goes on.
    (void)done->waitFor(timeout);
}

void DiagnosticLog::purgeOwnFiles() {
    clearBuffer();
    ioQueue_->async(dispatch::weakly(shared_from_this(), [](DiagnosticLog& log) {
        // Cleared a second time because lines may have been recorded since, or put back by a drain
        // that was queued earlier and failed. The call itself returns before the files are
        // deleted.
        log.clearBuffer();
        if (const auto directory = paths::Directory::open(log.services_.location.directory)) {
            (void)directory->remove(log.currentName(log.subsystem_));
            (void)directory->remove(log.rolledName(log.subsystem_, 1));
        }
    }));
}

void DiagnosticLog::drain() {
    std::vector<std::string> batch;
    std::int64_t dropped = 0;
    {
        // Lines and drop count are taken in one locked step, so they describe the same period. The
        // strings are moved out, and recording can go on while the file is written.
        const std::lock_guard lock(lock_);
        batch.assign(std::make_move_iterator(buffer_.begin()), std::make_move_iterator(buffer_.end()));
        buffer_.clear();
        dropped = std::exchange(droppedSinceLastFlush_, 0);
    }
    if (batch.empty() && dropped < 1) return;
    // The notice bypasses record and joins the batch directly, so after a failed write it is put
    // back like any other line.
    if (dropped >= 1) {
        // After the surviving lines, not where the loss happened.
        batch.push_back(format(stamp(services_.clock->now()), DiagnosticLevel::warn, subsystem_,
                               DiagnosticEvent::diagnostics,
                               std::to_string(dropped) + " log lines dropped — writing slower than events arrived"));
    }

    std::string data;
    std::size_t size = 0;
    // The extra byte is the line feed; unwritten counts by this same layout, so the two must
    // change together.
    for (const auto& line : batch) size += line.size() + 1;
    data.reserve(size);
    for (const auto& line : batch) data.append(line).push_back('\n');

    // The log never creates the shared directory; without it the lines wait.
    const auto directory = paths::Directory::open(services_.location.directory);
    if (directory) rotateIfNeeded(*directory, data.size());
    const paths::Appended appended = directory ? append(*directory, data) : paths::Appended{};
    if (!appended) requeue(unwritten(std::move(batch), appended.written));
}

void DiagnosticLog::rotateIfNeeded(const paths::Directory& directory, std::uint64_t incoming) {
    // A file whose size cannot be had counts as empty. At 1,499,900 bytes, 100 more still fit
    // exactly, while 101 cause a roll. Only one rolled file is kept: the previous one is removed
    // before the current one takes its name.
    const std::uint64_t size = directory.size(currentName(subsystem_)).value_or(0);
    if (size + incoming <= rollOverBytes) return;
    // Each step may fail (a busy or foreign file); the append then goes on into what is there.
    (void)directory.remove(rolledName(subsystem_, 1));
    (void)directory.rename(currentName(subsystem_), rolledName(subsystem_, 1));
    (void)directory.setAttributes(rolledName(subsystem_, 1), fileMode(), std::nullopt);
}

paths::Appended DiagnosticLog::append(const paths::Directory& directory, std::string_view data) {
    return directory.append(currentName(subsystem_), data, fileMode());
}

void DiagnosticLog::requeue(std::vector<std::string> lines) {
    const std::lock_guard lock(lock_);
    // Put in front because these lines are older than those recorded during the write. If 100 come
    // back to a buffer of 4050, the 50 at the front are dropped and counted.
    buffer_.insert(buffer_.begin(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    // Too many: the oldest go first, and those are the requeued ones.
    while (buffer_.size() > bufferLimit) {
        buffer_.pop_front();
        ++droppedSinceLastFlush_;
    }
}

std::string DiagnosticLog::bundleVersion(const platform::bundle::BundleInfo& bundle) {
    return bundle.shortVersion().value_or("unknown") + " (" + bundle.buildVersion().value_or("unknown") + ")";
}

std::string DiagnosticLog::bundleVersion() { return bundleVersion(platform::bundle::mainBundle()); }

std::string DiagnosticLog::currentName(DiagnosticSubsystem role) {
    return "diagnostics-" + std::string(subsystemText(role)) + ".log";
}

// For the app and n = 1 this gives "diagnostics-app.1.log", next to the current
// "diagnostics-app.log".
std::string DiagnosticLog::rolledName(DiagnosticSubsystem role, int n) {
    return "diagnostics-" + std::string(subsystemText(role)) + "." + std::to_string(n) + ".log";
}

std::filesystem::path DiagnosticLog::currentPath() const {
    return services_.location.directory / currentName(subsystem_);
}

std::filesystem::path DiagnosticLog::rolledPath(int n) const {
    return services_.location.directory / rolledName(subsystem_, n);
}

// The group may write the app's file but only read the extension's; others have no access. The
// mode is passed with each append and set again on the rolled file.
mode_t DiagnosticLog::fileMode() const { return subsystem_ == DiagnosticSubsystem::app ? 0660 : 0640; }

}  // namespace brackenfold::shared
