#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/log/unified_log.hpp"
#include "platform/notify/notification_center.hpp"
#include "platform/notify/observer_registry.hpp"
#include "platform/paths/directory.hpp"
#include "platform/paths/unique_fd.hpp"

namespace brackenfold::platform::notify {

// Notifications between processes and users: one file per name in a directory
// that only the allowed group may enter. Posting opens that file for writing
// and closes it again; every process watches the directory with inotify on
// one thread of its own and calls the observers of the name that changed.
// The post never creates a file with O_CREAT on a name someone else owns, so
// it also works where fs.protected_regular is set.
class InotifyCenter final : public NotificationCenter {
public:
    // `directory` is created (mode 2770, group `groupName` when it exists) when
    // its parent exists. Whoever owns the parent keeps only a directory of its
    // own there (anything else is moved aside); others use the owner's
    // unchanged. Until it is there, observers look for it every
    // `retryInterval`; once it is, those that look again after missed posts
    // are called once.
    InotifyCenter(std::filesystem::path directory, std::optional<std::string> groupName, log::Logger logger,
                  std::chrono::milliseconds retryInterval = std::chrono::seconds(1));
    // Must not run on the delivery thread, that is inside a callback.
    ~InotifyCenter() override;
    InotifyCenter(const InotifyCenter&) = delete;
    InotifyCenter& operator=(const InotifyCenter&) = delete;

    bool post(std::string_view name) override;
    ObserverId addObserver(std::string name, Callback callback, MissedPosts missed) override;
    void removeObserver(ObserverId id) override;

private:
    void startWatching();
    // The notification directory, created and set up when this process may;
    // absent when there is none it may use.
    std::optional<paths::Directory> openDirectory() const;
    bool tryWatch();
    void deliverLoop();
    void readEvents();

    const std::filesystem::path directory_;
    const std::optional<std::string> groupName_;
    const log::Logger logger_;
    const std::chrono::milliseconds retryInterval_;
    ObserverRegistry registry_;

    std::once_flag started_;
    paths::UniqueFd inotify_;
    paths::UniqueFd wake_;
    // Only the delivery thread changes it once that thread runs.
    int watch_ = -1;
    bool reportedMissingDirectory_ = false;
    std::thread delivery_;
};

}  // namespace brackenfold::platform::notify
