/*
 * Turns capture failures into messages for the user. text() picks the wording by the kind of error
 * held in the variant and appends the stored reason where there is one.
 */
#include "core/capture/capture_error.hpp"

#include "core/flow/overloaded.hpp"

namespace nerit::capture {

// std::visit needs one return type for all cases, hence the explicit std::string in the first.
std::string CaptureError::text() const {
    return std::visit(Overloaded{
                          [](const Unsupported&) { return std::string("capture is only implemented on Linux"); },
                          [](const Open& open) {
                              return "could not open the any device: " + open.reason +
                                     " — capture on any needs root (run with sudo)";
                          },
                          [](const Backend& backend) { return "capture backend error: " + backend.reason; },
                          [](const Attribution& attribution) {
                              return "could not open the socket-diagnostics netlink socket: " + attribution.reason;
                          },
                      },
                      value);
}

// Copies the message, so the result does not depend on the caller's buffer.
std::string libpcap_error(std::string_view message) { return "libpcap error: " + std::string(message); }

}  // namespace nerit::capture
