#include "platform/netfilter_filter/network_namespace.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>

namespace brackenfold::platform::netfilter_filter {

paths::UniqueFd currentNetworkNamespace() {
    // thread-self: another thread of this process may have entered another
    // namespace than the process's first thread.
    return paths::UniqueFd(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
}

bool enterNetworkNamespace(int namespaceFd) {
    struct stat wanted {};
    struct stat current {};
    // Entering the namespace one is in needs privileges too; no need to.
    if (::fstat(namespaceFd, &wanted) == 0 && ::stat("/proc/thread-self/ns/net", &current) == 0 &&
        wanted.st_dev == current.st_dev && wanted.st_ino == current.st_ino) {
        return true;
    }
    return ::setns(namespaceFd, CLONE_NEWNET) == 0;
}

std::thread threadInNamespace(int namespaceFd, std::string name, std::function<void()> body) {
    return std::thread([namespaceFd, name = std::move(name), body = std::move(body)] {
        // Names are cut to the kernel's 15 characters.
        (void)::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
        // Only root filters (the preflight says so first), and root may enter.
        (void)enterNetworkNamespace(namespaceFd);
        body();
    });
}

}  // namespace brackenfold::platform::netfilter_filter
