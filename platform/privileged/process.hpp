#pragma once

// Runs one program with an argument vector (never through a shell) and waits
// for it.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace brackenfold::platform::privileged {

struct ProcessOptions {
    // Look the program up on PATH; otherwise it must be a path.
    bool searchPath = true;
    // The child's whole environment; absent: this process's environment.
    std::optional<std::vector<std::string>> environment;
    // Keep standard input (pkexec's text agent may need the terminal);
    // otherwise the child reads /dev/null.
    bool inheritInput = false;
    bool captureOutput = false;
    // The child's error output goes nowhere, for a question whose answer
    // already says what went wrong; otherwise it shares this process's.
    bool quietErrors = false;
    // Killed when it runs longer; absent: waits as long as it takes.
    std::optional<std::chrono::milliseconds> timeout;
};

struct ProcessResult {
    enum class Ending { exited, signalled, timedOut, notStarted };
    Ending ending = Ending::notStarted;
    int exitStatus = -1;
    // Standard output, up to 64 KiB, when captured.
    std::string output;

    bool exitedWith(int status) const { return ending == Ending::exited && exitStatus == status; }
};

ProcessResult runProcess(const std::vector<std::string>& arguments, const ProcessOptions& options);

}  // namespace brackenfold::platform::privileged
