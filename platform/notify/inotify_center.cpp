#include "platform/notify/inotify_center.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/notify/verified_watch.hpp"
#include "platform/paths/directory.hpp"

namespace brackenfold::platform::notify {
namespace {

constexpr mode_t directoryMode = 02770;
constexpr mode_t fileMode = 0660;
// A post is the close of a file opened for writing (or a file renamed into
// place). Attribute changes are not posts: creating a file sets its group and
// mode, which would otherwise deliver a name's first post more than once.
constexpr std::uint32_t watchedEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVE_SELF;

}  // namespace

InotifyCenter::InotifyCenter(std::filesystem::path directory, std::optional<std::string> groupName, log::Logger logger,
                             std::chrono::milliseconds retryInterval)
    : directory_(std::move(directory)),
      groupName_(std::move(groupName)),
      logger_(std::move(logger)),
      retryInterval_(retryInterval) {}

InotifyCenter::~InotifyCenter() {
    if (!delivery_.joinable()) return;
    const std::uint64_t one = 1;
    (void)::write(wake_.get(), &one, sizeof one);
    delivery_.join();
}

std::optional<paths::Directory> InotifyCenter::openDirectory() const {
    // Others may write the shared directory, so the name is reached from it
    // and never followed: a link there must not lead root anywhere.
    const auto shared = paths::Directory::open(directory_.parent_path());
    if (!shared) return std::nullopt;
    const std::optional<gid_t> group = groupName_ ? paths::groupId(*groupName_) : std::nullopt;
    const std::string name = directory_.filename().string();
    if (auto owned = shared->ownedSubdirectory(name, directoryMode, group)) return owned;
    // The shared directory's owner uses no directory here but its own.
    if (shared->ownedByEffectiveUser()) return std::nullopt;
    // Another account's (root's, as the app sees it): used as it is, unchanged.
    return shared->subdirectory(name);
}

bool InotifyCenter::post(std::string_view name) {
    if (!paths::isPlainFileName(name)) return false;
    const auto directory = openDirectory();
    if (!directory) return false;

    const std::string file(name);
    constexpr int flags = O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    paths::UniqueFd fd(::openat(directory->fd(), file.c_str(), flags));
    if (!fd && errno == ENOENT) {
        fd = paths::UniqueFd(::openat(directory->fd(), file.c_str(), flags | O_CREAT | O_EXCL, fileMode));
        if (fd) {
            const std::optional<gid_t> group = groupName_ ? paths::groupId(*groupName_) : std::nullopt;
            if (group) (void)::fchown(fd.get(), static_cast<uid_t>(-1), *group);
            (void)::fchmod(fd.get(), fileMode);
        } else if (errno == EEXIST) {
            fd = paths::UniqueFd(::openat(directory->fd(), file.c_str(), flags));
        }
    }
    // Closing a file opened for writing is the event the observers wait for.
    return fd.valid() && fd.close();
}

ObserverId InotifyCenter::addObserver(std::string name, Callback callback, MissedPosts missed) {
    const ObserverId id = registry_.add(std::move(name), std::move(callback), missed);
    std::call_once(started_, [this] { startWatching(); });
    return id;
}

void InotifyCenter::removeObserver(ObserverId id) { registry_.remove(id); }

void InotifyCenter::startWatching() {
    inotify_ = paths::UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    wake_ = paths::UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!inotify_ || !wake_) {
        logger_.error(std::string("notifications cannot be observed: ") + std::strerror(errno));
        return;
    }
    // The first watch is set up before returning, so a post that follows the
    // first addObserver is already seen.
    (void)tryWatch();
    delivery_ = std::thread([this] { deliverLoop(); });
}

bool InotifyCenter::tryWatch() {
    const auto directory = openDirectory();
    watch_ = directory ? addVerifiedWatch(inotify_.get(), *directory, watchedEvents) : -1;
    if (watch_ >= 0) {
        if (reportedMissingDirectory_) logger_.notice("watching notifications in " + directory_.string());
        reportedMissingDirectory_ = false;
        return true;
    }
    if (!reportedMissingDirectory_) {
        logger_.error("cannot watch " + directory_.string() + " for notifications (" + std::strerror(errno) +
                      "); retrying");
    }
    reportedMissingDirectory_ = true;
    return false;
}

void InotifyCenter::deliverLoop() {
    for (;;) {
        if (watch_ < 0 && tryWatch()) {
            // Posts made while nothing watched are lost; observers look again.
            registry_.dispatchMissed();
        }
        pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, watch_ < 0 ? static_cast<int>(retryInterval_.count()) : -1);
        if (ready < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        if (fds[0].revents & POLLIN) readEvents();
    }
}

void InotifyCenter::readEvents() {
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t length = ::read(inotify_.get(), buffer, sizeof buffer);
        if (length <= 0) return;
        for (ssize_t offset = 0; offset < length;) {
            inotify_event event{};
            std::memcpy(&event, buffer + offset, sizeof event);
            const char* name = buffer + offset + static_cast<ssize_t>(sizeof event);
            offset += static_cast<ssize_t>(sizeof event + event.len);

            if (event.mask & IN_Q_OVERFLOW) {
                registry_.dispatchMissed();
            } else if (event.mask & IN_IGNORED) {
                // The directory went away; it is looked for again.
                if (event.wd == watch_) watch_ = -1;
            } else if (event.mask & IN_MOVE_SELF) {
                // Renamed (moved aside, say): posts now go to whatever holds
                // the name, so that is watched instead.
                if (event.wd == watch_) {
                    (void)::inotify_rm_watch(inotify_.get(), watch_);
                    watch_ = -1;
                }
            } else if (event.wd == watch_ && event.len > 0) {
                registry_.dispatch(std::string_view(name, ::strnlen(name, event.len)));
            }
        }
    }
}

}  // namespace brackenfold::platform::notify
