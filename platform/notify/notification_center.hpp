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

// Whether an observer is also called when posts may have been missed (the
// watch was lost and found again, or events were dropped). Nobody need have
// posted then, so only an observer whose call is harmless without a post, such
// as a reload, looks again; one that deletes or clears waits for a real post.
enum class MissedPosts {
    ignore,
    lookAgain,
};

class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;

    // False when the post could not be made (for instance by a process outside
    // the group allowed to post). Safe from any thread.
    virtual bool post(std::string_view name) = 0;

    // Calls `callback` on the centre's delivery thread for every post of `name`
    // from now on, and, when `missed` says so, whenever posts may have been missed.
    virtual ObserverId addObserver(std::string name, Callback callback, MissedPosts missed) = 0;

    // When this returns, the callback is neither running nor will it run
    // again, so its captures may be freed; called from inside the callback it
    // cannot wait for itself and returns at once.
    virtual void removeObserver(ObserverId id) = 0;
};

// The centre of this machine, on the shared directory; created on first use.
NotificationCenter& systemCenter();

}  // namespace brackenfold::platform::notify
