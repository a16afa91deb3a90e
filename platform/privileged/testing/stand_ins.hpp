#pragma once

// Test support: a temporary installation of the product's services and
// stand-ins for the system programs (pkexec, systemctl) that record how they
// were called and answer as the test chooses. Nothing here runs a real
// system program.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/privileged/daemons.hpp"
#include "platform/privileged/installation.hpp"
#include "platform/privileged/serial_worker.hpp"

namespace brackenfold::platform::privileged::testing {

// A fresh directory, removed with everything in it on destruction.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Scripts named like the system programs in a directory put first on PATH
// (the previous PATH comes back on destruction). Each appends its name and
// arguments to a shared record, prints its chosen output and exits with its
// chosen status (0 unless set).
class StandInPrograms {
public:
    explicit StandInPrograms(std::initializer_list<std::string> names = {"pkexec", "systemctl"});
    ~StandInPrograms();
    StandInPrograms(const StandInPrograms&) = delete;
    StandInPrograms& operator=(const StandInPrograms&) = delete;

    std::filesystem::path programPath(const std::string& name) const { return directory_.path() / "bin" / name; }
    void setExitStatus(const std::string& name, int status) const;
    void setOutput(const std::string& name, const std::string& text) const;
    // What the program writes to its error output.
    void setErrorOutput(const std::string& name, const std::string& text) const;
    // Every call so far, in order: the program's name, then its arguments.
    std::vector<std::vector<std::string>> calls() const;

private:
    TemporaryDirectory directory_;
    std::string previousPath_;
    bool hadPath_ = false;
};

// An installation inside a temporary directory: the app's copies and the
// helper program exist (as the test adds them); the system directories the
// helper writes do not, until it makes them.
class TestInstallation {
public:
    explicit TestInstallation(std::filesystem::path systemctlProgram = "/nonexistent/systemctl");

    const Installation& installation() const { return installation_; }
    const std::filesystem::path& root() const { return directory_.path(); }

    // The app's copy of `daemon`: program, version file and unit file.
    void addBundledCopy(Daemon daemon, const std::string& bundleVersion,
                        const std::string& shortVersion = "0.1.0") const;
    // An installed copy, as an earlier activation would have left it.
    void addInstalledCopy(Daemon daemon, const std::string& bundleVersion,
                          const std::string& shortVersion = "0.1.0") const;
    void writeConfiguration(const std::string& text) const;

private:
    TemporaryDirectory directory_;
    Installation installation_;
};

// Returns once every task posted to `worker` before has run.
void drain(SerialWorker& worker);

void writeFile(const std::filesystem::path& path, const std::string& content, std::filesystem::perms permissions);
std::string readFile(const std::filesystem::path& path);
std::string versionFileText(const std::string& bundleVersion, const std::string& shortVersion);

}  // namespace brackenfold::platform::privileged::testing
