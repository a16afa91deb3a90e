/*
 * Keeps digests in a map behind one mutex, filled from the saved list at construction, from
 * callers who digest at once, and from a worker thread that takes queued files. New digests pass
 * through keep, which evicts the oldest and marks the list unsaved when there is a directory to
 * write to. The worker and settle wait on the same condition variable for changes to the queue and
 * the flags. Files are read and written with the mutex released, so a lookup does not wait for the
 * disk.
 */
#include "platform/linux_code_identity/executable_digests.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "platform/linux_code_identity/file_digest.hpp"

namespace brackenfold::platform::linux_code_identity {
namespace {

// load accepts only text that begins with exactly this line, so a changed line layout needs a
// changed header; lists in the old layout are then ignored as a whole.
constexpr std::string_view header = "brackenfold executable digests 1\n";
// A full file's lines are well under this; anything longer is not ours.
constexpr std::size_t largestFile = ExecutableDigests::capacity * 128;
constexpr const char* stagedName = "executable-digests.new";

std::int64_t nanoseconds(const timespec& time) { return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

// Only this process's user may have made or changed it.
bool usersAlone(int descriptor, bool directory) {
    struct stat status {};
    // No permission bit outside the owner's may be set: 0700 and 0600 pass, while 0640 leaves 040
    // and fails. The size limit for a file is 4096 * 128 = 524288 bytes.
    return ::fstat(descriptor, &status) == 0 && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0 &&
           (directory ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode)) &&
           (directory || static_cast<std::size_t>(status.st_size) <= largestFile);
}

// Takes one number off the front of the line. From "2049 77 " with a space as separator it yields
// 2049 and leaves "77 ". An empty field, stray characters as in "12x ", or a number too large for
// its type fails and leaves the line unshortened.
template <class Number>
bool takeNumber(std::string_view& line, Number& value, char separator) {
    const auto end = line.find(separator);
    if (end == std::string_view::npos || end == 0) return false;
    const auto [last, error] = std::from_chars(line.data(), line.data() + end, value);
    if (error != std::errc{} || last != line.data() + end) return false;
    line.remove_prefix(end + 1);
    return true;
}

// The form md5HexOf writes: 16 bytes as 32 lower-case digits. Upper-case digits are refused.
bool isDigest(std::string_view text) {
    return text.size() == 32 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

FileState stateOf(const struct stat& file) {
    return FileState{.device = file.st_dev,
                     .inode = file.st_ino,
                     .size = file.st_size,
                     .modifiedNs = nanoseconds(file.st_mtim),
                     .changedNs = nanoseconds(file.st_ctim)};
}

// The worker starts last, once the saved digests are in and every member it uses exists.
ExecutableDigests::ExecutableDigests(std::optional<std::filesystem::path> directory) : directory_(std::move(directory)) {
    load();
    worker_ = std::thread([this] { work(); });
}

// The lock must be released before the join, since the worker needs it to see the flag. A job or
// save under way is finished first; jobs still queued and digests not yet saved are dropped, so
// call settle beforehand if they matter.
ExecutableDigests::~ExecutableDigests() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

// Returns a copy, which stays valid if the entry is evicted after the lock is released.
std::optional<std::string> ExecutableDigests::find(const FileState& state) const {
    const std::lock_guard lock(mutex_);
    const auto found = digests_.find(state);
    if (found == digests_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> ExecutableDigests::digestNow(const FileState& state, int file) {
    auto digest = md5HexOf(file);
    if (!digest) return std::nullopt;
    {
        const std::lock_guard lock(mutex_);
        keep(state, *digest);
    }
    changed_.notify_all();
    return digest;
}

// A state already queued or already known is not queued again; the descriptor passed in is then
// simply closed.
void ExecutableDigests::digestLater(const FileState& state, paths::UniqueFd file) {
    {
        const std::lock_guard lock(mutex_);
        const bool asked = std::any_of(jobs_.begin(), jobs_.end(), [&](const Job& job) { return job.state == state; });
        if (asked || digests_.contains(state) || !file) return;
        jobs_.push_back(Job{state, std::move(file)});
    }
    changed_.notify_all();
}

void ExecutableDigests::settle() {
    std::unique_lock lock(mutex_);
    // busy_ covers the time when the worker has emptied the queue or cleared unsaved_ but is still
    // reading or writing without the lock.
    changed_.wait(lock, [this] { return jobs_.empty() && !unsaved_ && !busy_; });
}

void ExecutableDigests::work() {
    std::unique_lock lock(mutex_);
    while (true) {
        // The flags are tested under the lock, so work announced before the worker gets here is
        // not missed.
        changed_.wait(lock, [this] { return stopping_ || !jobs_.empty() || unsaved_; });
        if (stopping_) return;
        busy_ = true;
        // Jobs go before saving, so three files already waiting lead to one write of the list, not
        // three.
        if (!jobs_.empty()) {
            // The job is moved out and popped before unlocking because digestLater may append to
            // the queue meanwhile. The job owns its descriptor and closes it at the end of this
            // block.
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            struct stat before {};
            auto digest = ::fstat(job.file.get(), &before) == 0 ? md5HexOf(job.file.get()) : std::nullopt;
            struct stat after {};
            // Changed while it was read: that state names other contents.
            const bool steady = ::fstat(job.file.get(), &after) == 0 && stateOf(before) == job.state &&
                                stateOf(after) == job.state;
            lock.lock();
            if (digest && steady) keep(job.state, std::move(*digest));
        } else {
            // Copied in order_ sequence, oldest first, so that load refills the queue in the same
            // order of eviction.
            std::vector<std::pair<FileState, std::string>> entries;
            for (const FileState& state : order_) entries.emplace_back(state, digests_.at(state));
            // Cleared before unlocking: a digest kept during the write sets it again and brings
            // another save. Clearing it afterwards would lose that digest's mark.
            unsaved_ = false;
            lock.unlock();
            save(entries);
            lock.lock();
        }
        busy_ = false;
        changed_.notify_all();
    }
}

// order_ holds each key of digests_ exactly once, which work relies on when it calls at(). A state
// given again replaces its digest but keeps its old place in the queue; with 4097 entries the
// front one goes from both.
void ExecutableDigests::keep(const FileState& state, std::string digest) {
    if (digests_.insert_or_assign(state, std::move(digest)).second) order_.push_back(state);
    while (order_.size() > capacity) {
        digests_.erase(order_.front());
        order_.pop_front();
    }
    unsaved_ = directory_.has_value();
}

// Makes only the last directory of the path; its parent must exist. The mkdirat result is ignored
// because the directory is usually there already, and the open and ownership check that follow
// decide.
paths::UniqueFd ExecutableDigests::openDirectory() const {
    if (!directory_) return {};
    const paths::UniqueFd parent(::open(directory_->parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) return {};
    const std::string name = directory_->filename().string();
    (void)::mkdirat(parent.get(), name.c_str(), 0700);
    paths::UniqueFd directory(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory || !usersAlone(directory.get(), true)) return {};
    return directory;
}

void ExecutableDigests::load() {
    const paths::UniqueFd directory = openDirectory();
    if (!directory) return;
    // Without O_NONBLOCK, opening a FIFO of this name would wait for a writer; usersAlone then
    // turns away whatever is not a regular file.
    const paths::UniqueFd file(
        ::openat(directory.get(), fileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file || !usersAlone(file.get(), false)) return;
    std::string text;
    std::array<char, 65536> buffer{};
    // The size is counted again while reading, as the file may grow after the check. Reading stops
    // at the first block that passes the limit.
    while (text.size() <= largestFile) {
        const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        if (got < 0) return;
        if (got == 0) break;
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    if (text.size() > largestFile || !text.starts_with(header)) return;
    std::vector<std::pair<FileState, std::string>> entries;
    std::string_view rest = std::string_view(text).substr(header.size());
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        if (end == std::string_view::npos) return;
        // The line keeps its newline, so after five numbers exactly the digest and "\n" must be
        // left. One bad line discards the whole list, which is why entries are gathered before any
        // is kept.
        std::string_view line = rest.substr(0, end + 1);
        rest.remove_prefix(end + 1);
        FileState state;
        if (!takeNumber(line, state.device, ' ') || !takeNumber(line, state.inode, ' ') ||
            !takeNumber(line, state.size, ' ') || !takeNumber(line, state.modifiedNs, ' ') ||
            !takeNumber(line, state.changedNs, ' ') || !line.ends_with('\n') ||
            !isDigest(line.substr(0, line.size() - 1))) {
            return;
        }
        entries.emplace_back(state, std::string(line.substr(0, 32)));
    }
    const std::lock_guard lock(mutex_);
    for (auto& [state, digest] : entries) keep(state, std::move(digest));
    // keep has marked the list unsaved, but these entries came from the file; without this the
    // worker would write them straight back.
    unsaved_ = false;
}

void ExecutableDigests::save(const std::vector<std::pair<FileState, std::string>>& entries) const {
    const paths::UniqueFd directory = openDirectory();
    if (!directory) return;
    std::string text(header);
    for (const auto& [state, digest] : entries) {
        text += std::to_string(state.device) + ' ' + std::to_string(state.inode) + ' ' + std::to_string(state.size) +
                ' ' + std::to_string(state.modifiedNs) + ' ' + std::to_string(state.changedNs) + ' ' + digest + '\n';
    }
    (void)::unlinkat(directory.get(), stagedName, 0);
    // O_EXCL insists on a new file after the unlink, and mode 0600 is what usersAlone demands at
    // the next load.
    const paths::UniqueFd staged(::openat(directory.get(), stagedName,
                                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!staged) return;
    std::string_view left = text;
    while (!left.empty()) {
        const ssize_t wrote = ::write(staged.get(), left.data(), left.size());
        // Leaving early keeps the previous list in place; the partial staged file is removed by
        // the next save.
        if (wrote <= 0) return;
        left.remove_prefix(static_cast<std::size_t>(wrote));
    }
    // The contents must reach the disk before the rename, or a crash could leave the real name on
    // an incomplete file.
    if (::fsync(staged.get()) != 0) return;
    (void)::renameat(directory.get(), stagedName, directory.get(), fileName);
}

}  // namespace brackenfold::platform::linux_code_identity
