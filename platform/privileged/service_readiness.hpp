#pragma once

// Tells systemd how a service started with Type=notify stands: "READY=1"
// once it really does its job, "STOPPING=1" when it begins to stop. The
// notification socket comes from $NOTIFY_SOCKET, which systemd sets; outside
// systemd it is unset and nothing is sent.

#include <string_view>

namespace brackenfold::platform::privileged {

// Sends `state` to the socket at `address`: an absolute path, or an abstract
// name written with a leading '@'. False when the address is of neither
// kind or the datagram was not taken.
bool sendServiceNotice(std::string_view address, std::string_view state);

// Sends `state` to $NOTIFY_SOCKET; false when it is unset or the send failed.
bool notifyServiceManager(std::string_view state);

}  // namespace brackenfold::platform::privileged
