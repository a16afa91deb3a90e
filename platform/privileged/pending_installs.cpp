/*
 * Keeps the waiting daemons in a set under one mutex, so adding a daemon twice still gives one
 * successful take.
 */
#include "platform/privileged/pending_installs.hpp"

namespace brackenfold::platform::privileged {

void PendingInstalls::add(Daemon daemon) {
    const std::lock_guard lock(mutex_);
    pending_.insert(daemon);
}

bool PendingInstalls::take(Daemon daemon) {
    const std::lock_guard lock(mutex_);
    return pending_.erase(daemon) > 0;
}

}  // namespace brackenfold::platform::privileged
