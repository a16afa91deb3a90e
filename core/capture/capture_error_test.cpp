/*
 * Pins the exact sentence that text() builds for each kind of CaptureError, so a change of wording
 * shows up here.
 */
#include "core/capture/capture_error.hpp"

#include <gtest/gtest.h>

namespace nerit::capture {
namespace {

TEST(CaptureError, Texts) {
    EXPECT_EQ(CaptureError{CaptureError::Unsupported{}}.text(), "capture is only implemented on Linux");
    // Two layers build this text: libpcap_error() puts "libpcap error: " before the message, then
    // text() adds the device prefix and the root hint around it.
    EXPECT_EQ(CaptureError{CaptureError::Open{libpcap_error("socket: Operation not permitted")}}.text(),
              "could not open the any device: libpcap error: socket: Operation not permitted — capture on any needs "
              "root (run with sudo)");
    EXPECT_EQ(CaptureError{CaptureError::Backend{"no more packets to read from the file"}}.text(),
              "capture backend error: no more packets to read from the file");
    // Its own sentence: the channel is no capture device and needs no root.
    EXPECT_EQ(CaptureError{CaptureError::Attribution{"Too many open files"}}.text(),
              "could not open the socket-diagnostics netlink socket: Too many open files");
}

}  // namespace
}  // namespace nerit::capture
