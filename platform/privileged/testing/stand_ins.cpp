/*
 * Builds temporary file trees for tests and steers fake system programs through files. The scripts
 * that StandInPrograms writes append each call to one shared record and look up their answer when
 * they run, so a test can change an answer between calls without touching the script.
 * TestInstallation lays out an installation's paths under a temporary root and fills in the copies
 * a test asks for. Files written from C++ go through writeFile, which sets their permissions
 * explicitly.
 */
#include "platform/privileged/testing/stand_ins.hpp"

#include <stdlib.h>

#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>

namespace brackenfold::platform::privileged::testing {

namespace fs = std::filesystem;

namespace {

// Mode 0755. Nobody but the owner may write, which is what openTrustedDirectory demands of the
// last component of a path.
constexpr auto directoryPermissions = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec;
constexpr auto programPermissions = directoryPermissions;
constexpr auto filePermissions =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

// Single quotes for the shell; the paths are the test's own temporary ones.
std::string shellQuoted(const fs::path& path) {
    std::string text = "'";
    text += path.string();
    text += "'";
    return text;
}

// Missing parents are made as well, but they keep the mode the umask gives them; only `path`
// itself gets the fixed one.
void makeDirectory(const fs::path& path) {
    fs::create_directories(path);
    // Independent of the umask: group-writable directories are untrusted.
    fs::permissions(path, directoryPermissions);
}

}  // namespace

TemporaryDirectory::TemporaryDirectory() {
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and the real name is read
    // back from that buffer afterwards.
    std::string pattern = (fs::temp_directory_path() / "brackenfold-system-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // mkdtemp makes the directory with mode 0700; this opens it for reading to other accounts.
    fs::permissions(path_, directoryPermissions);
}

TemporaryDirectory::~TemporaryDirectory() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// Posts a marker task and waits for it. The worker runs its tasks in order, so reaching the marker
// means that the earlier ones are done.
void drain(SerialWorker& worker) {
    std::promise<void> reached;
    worker.post([&reached] { reached.set_value(); });
    reached.get_future().wait();
}

// Replaces any earlier content. The stream is a temporary, closed at the end of its statement, so
// the text is on file before the permissions change, and the final mode does not depend on the
// umask.
void writeFile(const fs::path& path, const std::string& content, fs::perms permissions) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    fs::permissions(path, permissions);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The values go in unescaped, so they must hold no quotes or backslashes. "7" and "0.1.0" give
// {"bundleVersion": "7", "shortVersion": "0.1.0"} and a newline.
std::string versionFileText(const std::string& bundleVersion, const std::string& shortVersion) {
    return R"({"bundleVersion": ")" + bundleVersion + R"(", "shortVersion": ")" + shortVersion + "\"}\n";
}

StandInPrograms::StandInPrograms(std::initializer_list<std::string> names) {
    const fs::path bin = directory_.path() / "bin";
    makeDirectory(bin);
    const fs::path record = directory_.path() / "calls";
    for (const auto& name : names) {
        // The answer files sit beside `bin`, not in it, so they never appear on PATH. Each is
        // optional: the script tests for it first, and its explicit exit at the end keeps a failed
        // test from becoming the program's status.
        const fs::path base = directory_.path() / name;
        // Fields are tab-separated, one call a line.
        const std::string script =
            "#!/bin/sh\n"
            "{ printf '%s' " +
            name +
            "; for word in \"$@\"; do printf '\\t%s' \"$word\"; done;"
            " printf '\\n'; } >> " +
            shellQuoted(record) +
            "\n"
            "[ -f " +
            shellQuoted(base.string() + ".output") + " ] && cat " + shellQuoted(base.string() + ".output") +
            "\n"
            "[ -f " +
            shellQuoted(base.string() + ".errors") + " ] && cat " + shellQuoted(base.string() + ".errors") + " >&2\n"
            "status=0\n"
            "[ -f " +
            shellQuoted(base.string() + ".status") + " ] && status=$(cat " + shellQuoted(base.string() + ".status") +
            ")\n"
            "exit \"$status\"\n";
        writeFile(bin / name, script, programPermissions);
    }
    // The value is copied at once, because the setenv below may invalidate the pointer getenv
    // returned.
    if (const char* path = ::getenv("PATH")) {
        hadPath_ = true;
        previousPath_ = path;
    }
    const std::string newPath = bin.string() + (hadPath_ ? ":" + previousPath_ : "");
    ::setenv("PATH", newPath.c_str(), 1);
}

StandInPrograms::~StandInPrograms() {
    // A PATH that was unset is not the same as an empty one, so it is unset again rather than set
    // to an empty string.
    if (hadPath_) {
        ::setenv("PATH", previousPath_.c_str(), 1);
    } else {
        ::unsetenv("PATH");
    }
}

// Holds for every later call until set again. The script reads the file through $(cat ...), which
// strips the newline written here.
void StandInPrograms::setExitStatus(const std::string& name, int status) const {
    writeFile(directory_.path() / (name + ".status"), std::to_string(status) + "\n", filePermissions);
}

// Printed exactly as given: a newline at the end has to be part of `text`.
void StandInPrograms::setOutput(const std::string& name, const std::string& text) const {
    writeFile(directory_.path() / (name + ".output"), text, filePermissions);
}

void StandInPrograms::setErrorOutput(const std::string& name, const std::string& text) const {
    writeFile(directory_.path() / (name + ".errors"), text, filePermissions);
}

// Splits the record back into words: a call `systemctl is-active x` comes back as {"systemctl",
// "is-active", "x"}. Tabs and newlines are the separators, so an argument that contains one does
// not come back whole.
std::vector<std::vector<std::string>> StandInPrograms::calls() const {
    std::vector<std::vector<std::string>> calls;
    std::istringstream lines(readFile(directory_.path() / "calls"));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream words(line);
        for (std::string field; std::getline(words, field, '\t');) fields.push_back(field);
        calls.push_back(std::move(fields));
    }
    return calls;
}

TestInstallation::TestInstallation(fs::path systemctlProgram) {
    const fs::path& root = directory_.path();
    installation_ = Installation{
        .appBundleIdentifier = "org.example.Brackenfold",
        .adminProgram = root / "libexec" / "brackenfold-admin",
        .bundledProgramsDirectory = root / "libexec",
        .bundledUnitsDirectory = root / "share" / "units",
        .daemonsDirectory = root / "daemons",
        .unitsDirectory = root / "systemd" / "system",
        .configurationDirectory = root / "etc" / "brackenfold",
        .systemctlProgram = std::move(systemctlProgram),
    };
    makeDirectory(installation_.bundledProgramsDirectory);
    makeDirectory(installation_.bundledUnitsDirectory);
    // pkexec is a stand-in and never runs it; it only has to be there.
    writeFile(installation_.adminProgram, "#!/bin/sh\nexit 99\n", programPermissions);
}

void TestInstallation::addBundledCopy(Daemon daemon, const std::string& bundleVersion,
                                      const std::string& shortVersion) const {
    const std::string program(programName(daemon));
    // The version in the script's comment makes the programs of two versions differ in content,
    // not only in their version files.
    writeFile(installation_.bundledProgramsDirectory / program, "#!/bin/sh\n# " + program + " " + bundleVersion + "\n",
              programPermissions);
    writeFile(installation_.bundledProgramsDirectory / versionFileName(daemon),
              versionFileText(bundleVersion, shortVersion), filePermissions);
    // ExecStart names the program's installed place, not the bundled copy beside this unit file.
    writeFile(installation_.bundledUnitsDirectory / unitName(daemon),
              "[Service]\nExecStart=" + (installation_.daemonsDirectory / program).string() + "\n", filePermissions);
}

// The program and the unit file differ from the bundled ones even at the same version, so a test
// can tell whether an activation replaced them.
void TestInstallation::addInstalledCopy(Daemon daemon, const std::string& bundleVersion,
                                        const std::string& shortVersion) const {
    makeDirectory(installation_.daemonsDirectory);
    makeDirectory(installation_.unitsDirectory);
    const std::string program(programName(daemon));
    writeFile(installation_.daemonsDirectory / program, "#!/bin/sh\n", programPermissions);
    writeFile(installation_.daemonsDirectory / versionFileName(daemon), versionFileText(bundleVersion, shortVersion),
              filePermissions);
    writeFile(installation_.unitsDirectory / unitName(daemon), "[Service]\n", filePermissions);
}

void TestInstallation::writeConfiguration(const std::string& text) const {
    // Opening a file for writing does not create its directory, so that comes first.
    makeDirectory(installation_.configurationDirectory);
    writeFile(installation_.configurationFile(), text, filePermissions);
}

}  // namespace brackenfold::platform::privileged::testing
