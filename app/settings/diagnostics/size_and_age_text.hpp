#pragma once

// Byte counts and ages as the settings and diagnostics screens write them:
// decimal units, as a file manager shows a file's size, and short relative
// ages. Both ignore the C locale, which Qt sets from the environment, so a
// figure reads the same under every locale.

#include <chrono>
#include <cstdint>
#include <string>

namespace brackenfold::app {

// "0 bytes", "1 byte", "999 bytes", "12 KB", "1.5 MB", "6 MB", "1.23 GB":
// whole kilobytes, megabytes to one decimal, larger units to two, trailing
// zeros dropped; a figure that rounds up to 1000 takes the next unit.
std::string byteCountText(std::int64_t bytes);

// "12 sec. ago", "2 min. ago", "3 hr. ago", "1 day ago", "2 days ago". A
// time in the future (a clock set back) reads as now: "0 sec. ago".
std::string relativeAgeText(std::chrono::milliseconds age);

}  // namespace brackenfold::app
