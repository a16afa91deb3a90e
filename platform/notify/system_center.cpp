/*
 * Builds the machine's centre on the first call and returns that same object afterwards; threads
 * arriving during construction wait for it.
 */
#include <string>

#include "platform/bundle/bundle_info.hpp"
#include "platform/notify/inotify_center.hpp"
#include "platform/paths/shared_location.hpp"

namespace brackenfold::platform::notify {

NotificationCenter& systemCenter() {
    // The lambda's result is constructed directly in `center`, with no copy or move.
    static InotifyCenter center = [] {
        const auto location = paths::SharedLocation::system();
        const std::string subsystem = bundle::mainBundle().bundleIdentifier();
        return InotifyCenter(location.directory / "notifications", location.groupName,
                             log::Logger(log::systemSink(subsystem), subsystem, "notifications"));
    }();
    return center;
}

}  // namespace brackenfold::platform::notify
