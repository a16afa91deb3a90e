#pragma once

// Machine-wide notifications: a name and nothing else. Several posts close
// together may arrive as one, and a post nobody observes is lost, so an
// observer treats each delivery as "look again", never as a count.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace brackenfold::platform::notify {

using Callback = std::function<void()>;
using ObserverId = std::uint64_t;

class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;

    // False when the post could not be made (for instance by a process outside
    // the group allowed to post). Safe from any thread.
    virtual bool post(std::string_view name) = 0;

    // Calls `callback` on the centre's delivery thread for every post of `name`
    // from now on.
    virtual ObserverId addObserver(std::string name, Callback callback) = 0;

    // When this returns, the callback is neither running nor will it run
    // again, so its captures may be freed; called from inside the callback it
    // cannot wait for itself and returns at once.
    virtual void removeObserver(ObserverId id) = 0;
};

// The centre of this machine, on the shared directory; created on first use.
NotificationCenter& systemCenter();

}  // namespace brackenfold::platform::notify
