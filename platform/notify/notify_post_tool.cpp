// Posts one notification from a process of its own, for the tests that check
// delivery between processes and users.
//
//   notify_post_tool <notification directory> <group> <name>
//
// Exit status 0 when the post was made, 1 when it was refused, 2 on misuse.

#include <cstdio>
#include <memory>

#include "platform/log/capturing_sink.hpp"
#include "platform/notify/inotify_center.hpp"

int main(int argc, char** argv) {
    using namespace brackenfold::platform;
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <directory> <group> <name>\n", argv[0]);
        return 2;
    }
    notify::InotifyCenter center(argv[1], std::string(argv[2]),
                                 log::Logger(std::make_shared<log::CapturingSink>(), "test", "notifications"));
    return center.post(argv[3]) ? 0 : 1;
}
