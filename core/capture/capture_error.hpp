#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace nerit::capture {

// The one error type of the core: why capture ended. Its text is what the
// naming helper prints when capture ends.
struct CaptureError {
    // Capture has no implementation on this platform.
    struct Unsupported {};
    // The capture device could not be opened.
    struct Open {
        std::string reason;
    };
    // Reading packets failed, or the source has no more of them.
    struct Backend {
        std::string reason;
    };
    // The socket-diagnostics channel, through which packets are attributed
    // to processes, could not be opened. It needs no privilege, so this is
    // not the device's failure and says nothing about root.
    struct Attribution {
        std::string reason;
    };

    std::variant<Unsupported, Open, Backend, Attribution> value;

    std::string text() const;
};

// How a message of libpcap is shown in a reason.
std::string libpcap_error(std::string_view message);

}  // namespace nerit::capture
