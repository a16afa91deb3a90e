#include "platform/linux_code_identity/package_index_keeper.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <set>
#include <utility>

namespace brackenfold::platform::linux_code_identity {
namespace {

// dpkg writes a list anew and renames it into place, and removes it with
// its package; a list written in place is seen when it is closed.
constexpr std::uint32_t listChanges =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR | IN_DONT_FOLLOW;

bool watchLists(int watch, const PackageDatabase& database) {
    return ::inotify_add_watch(watch, database.infoDirectory().c_str(), listChanges) >= 0;
}

}  // namespace

PackageIndexKeeper::PackageIndexKeeper(PackageDatabase database, std::chrono::milliseconds lookInterval)
    : database_(std::move(database)), lookInterval_(lookInterval), index_(database_), thread_([this] { keep(); }) {}

PackageIndexKeeper::~PackageIndexKeeper() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

const PackageIndex& PackageIndexKeeper::current() {
    const auto generation = database_.generation();
    std::unique_lock lock(mutex_);
    if (filled_ && index_.generation() == generation) return index_;
    const std::uint64_t request = ++requested_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return served_ >= request; });
    return index_;
}

void PackageIndexKeeper::keep() {
    // Watched before the first look, so nothing written after it is missed.
    watch_ = paths::UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (watch_ && !watchLists(watch_.get(), database_)) watch_.reset();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Every request made so far is served by the look that begins now.
        const std::uint64_t serving = requested_;
        lock.unlock();
        look();
        lock.lock();
        filled_ = true;
        served_ = serving;
        changed_.notify_all();
        changed_.wait_for(lock, lookInterval_, [&] { return stopping_ || requested_ > served_; });
    }
}

void PackageIndexKeeper::look() {
    // The state first: a list written after it changes the state again.
    const auto generation = database_.generation();
    auto written = writtenLists();
    if (!filled_ || !written) {
        index_.refresh();
    } else if (!written->empty() || index_.generation() != generation) {
        index_.refresh(generation, *written);
    }
}

std::optional<std::vector<std::string>> PackageIndexKeeper::writtenLists() {
    if (!watch_) return std::nullopt;
    std::set<std::string> packages;
    alignas(inotify_event) std::array<char, 16384> buffer{};
    bool lost = false;
    while (true) {
        const ssize_t got = ::read(watch_.get(), buffer.data(), buffer.size());
        if (got <= 0) break;
        for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(got);) {
            inotify_event event{};
            std::memcpy(&event, buffer.data() + at, sizeof event);
            const char* name = buffer.data() + at + sizeof event;
            at += sizeof event + event.len;
            // Overflowed, or the directory itself went away.
            if ((event.mask & (IN_Q_OVERFLOW | IN_IGNORED)) != 0) lost = true;
            if (event.len == 0) continue;
            if (auto package = PackageDatabase::packageOfListName(std::string_view(name, ::strnlen(name, event.len)))) {
                packages.insert(std::move(*package));
            }
        }
    }
    if (lost) {
        // A directory made anew needs a new watch; the full look covers the gap.
        if (!watchLists(watch_.get(), database_)) watch_.reset();
        return std::nullopt;
    }
    return std::vector<std::string>(packages.begin(), packages.end());
}

}  // namespace brackenfold::platform::linux_code_identity
