#pragma once

// Test-only: programs a test starts and a network namespace it creates, each
// ended or deleted however the test ends.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace nerit::capture::testing {

// A program this test started; sent SIGTERM and waited for when still
// running. Descriptors not given go to /dev/null.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv, int stdout_fd = -1, int stdin_fd = -1, int stderr_fd = -1) {
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const auto attach = [&](int fd, int target, int null_flags) {
            if (fd >= 0) {
                posix_spawn_file_actions_adddup2(&actions, fd, target);
            } else {
                posix_spawn_file_actions_addopen(&actions, target, "/dev/null", null_flags, 0);
            }
        };
        attach(stdin_fd, 0, O_RDONLY);
        attach(stdout_fd, 1, O_WRONLY);
        attach(stderr_fd, 2, O_WRONLY);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        wait();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status; -1 when the program was killed by a signal or never ran.
    int wait() {
        if (pid_ <= 0) return -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
};

inline int run(const std::vector<std::string>& argv) { return Child(argv).wait(); }

// Deleted however the test ends.
class NetworkNamespace {
public:
    explicit NetworkNamespace(std::string name) : name_(std::move(name)) {
        created_ = run({"ip", "netns", "add", name_}) == 0;
    }
    ~NetworkNamespace() {
        if (created_) run({"ip", "netns", "delete", name_});
    }
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    bool created() const { return created_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    bool created_ = false;
};

// Waits, bounded, until the output of `fd` contains `text`.
inline bool wait_for_output(int fd, const std::string& text, std::chrono::milliseconds limit) {
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (seen.find(text) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{.fd = fd, .events = POLLIN, .revents = 0};
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[256];
        const ssize_t length = read(fd, buffer, sizeof buffer);
        if (length <= 0) return false;
        seen.append(buffer, static_cast<std::size_t>(length));
    }
    return true;
}

}  // namespace nerit::capture::testing
