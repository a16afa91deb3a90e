#pragma once

// A package database of the test's own making, in a fresh temporary
// directory that goes away with it.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux_code_identity/socket_owner.hpp"

namespace brackenfold::platform::linux_code_identity::testing {

// The token of the process `pid` is now; empty once it has gone.
inline code_identity::AuditToken tokenOf(pid_t pid) {
    const auto process = ProcessDirectory::open(pid);
    const auto instance = process ? instanceOf(*process) : std::nullopt;
    return instance ? auditTokenOf(*instance) : code_identity::AuditToken{};
}

class FakePackageDatabase {
public:
    FakePackageDatabase() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bf-dpkg.XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(root_ / "info");
    }
    ~FakePackageDatabase() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    FakePackageDatabase(const FakePackageDatabase&) = delete;
    FakePackageDatabase& operator=(const FakePackageDatabase&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // As dpkg does it: a new file renamed over the old one, and a new status
    // file after every change.
    void write(const std::string& name, const std::string& text) const {
        replace(root_ / "info" / name, text);
        replace(root_ / "status", name);
    }

private:
    void replace(const std::filesystem::path& path, const std::string& text) const {
        const auto staged = root_ / (path.filename().string() + ".new");
        std::ofstream(staged, std::ios::binary) << text;
        std::filesystem::rename(staged, path);
    }

    std::filesystem::path root_;
};

// A forked copy of the test that does nothing until released, holding what
// it inherited (descriptors, this program) meanwhile.
class WaitingChild {
public:
    WaitingChild() {
        int gate[2];
        if (::pipe2(gate, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(gate[1]);
            char byte = 0;
            (void)::read(gate[0], &byte, 1);
            ::_exit(0);
        }
        ::close(gate[0]);
        release_ = gate[1];
    }
    ~WaitingChild() { release(); }
    WaitingChild(const WaitingChild&) = delete;
    WaitingChild& operator=(const WaitingChild&) = delete;

    // Negative when the child could not be made.
    pid_t pid() const { return pid_; }
    // Lets the child end and waits until it has.
    void release() {
        if (release_ < 0) return;
        ::close(release_);
        release_ = -1;
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
};

}  // namespace brackenfold::platform::linux_code_identity::testing
