#pragma once

// Who wrote the code a process runs, as a Linux system can tell: the
// sandbox's application id for a Flatpak or Snap program, otherwise the
// Debian package that installed the executable, with a check of the
// executable against the checksum the package recorded (unless the caller
// needs names alone), otherwise a name made from the executable's path. The last two only for a process that
// sees the files this daemon sees and runs the very file its path names
// here.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "platform/code_identity/code_identity.hpp"
#include "platform/linux_code_identity/executable_digests.hpp"
#include "platform/linux_code_identity/file_system_view.hpp"
#include "platform/linux_code_identity/package_database.hpp"
#include "platform/linux_code_identity/package_index_keeper.hpp"
#include "platform/linux_code_identity/packaged_copies.hpp"
#include "platform/linux_code_identity/process_directory.hpp"

namespace brackenfold::platform::linux_code_identity {

struct LinuxCodeIdentityOptions {
    std::filesystem::path packageDatabase = "/var/lib/dpkg";
    // Absent: the links of this system's root directory.
    std::optional<std::vector<PathAlias>> pathAliases;
    // Examined executables kept; the cache starts over when it is full.
    std::size_t cacheCapacity = 1024;
    // The system-wide Flatpak installation, the only one root alone changes.
    std::string flatpakInstallation = "/var/lib/flatpak";
    // Where the digests of executables are kept across restarts; absent:
    // in memory only.
    std::optional<std::filesystem::path> digestDirectory;
    // Executables up to this size are digested while their first connection
    // waits (1.5 MiB takes about 2.5 ms, within the verdict's 5 ms, and
    // covers a shell); larger ones on a thread of their own, and until that
    // is done their processes are named with the platform check not run.
    std::int64_t digestAtOnceUpTo = 3 << 19;
    // Off for a caller that only tells programs apart by their identifiers:
    // then no program's file is read or digested, nothing is kept in the
    // digest directory, and a packaged program's answer leaves open whether
    // it is the system's own.
    bool checkPackagedContents = true;
    // Packages (by name, without an architecture qualifier) whose programs
    // are known by what they are, wherever a process runs them from: the
    // installed file reached from a mount namespace of the user's own, or a
    // copy of it anywhere, is named as the package's program. For a caller
    // that must not miss a few programs however they are started (site
    // blocking and the browsers).
    std::vector<std::string> packagesKnownByContents;
};

class LinuxCodeIdentity final : public code_identity::CodeIdentitySource {
public:
    explicit LinuxCodeIdentity(LinuxCodeIdentityOptions options = {});

    // Absent unless `token` names the process that now has the id `pid`
    // (same id, same start time), so a process id the kernel has handed to
    // another process never yields that other process's identity, and the
    // program it runs now (same executable, same mount namespace), so a
    // program that replaced the one the token was made for (exec) never
    // yields that one's identity, nor it the new one's.
    std::optional<code_identity::CodeIdentity> identify(std::int32_t pid, std::span<const std::uint8_t> token) override;
    // True while the process with the token's id and start time has a
    // thread that is neither ended nor ending: a main thread that ended first
    // takes the executable and the descriptors out of procfs, not the program.
    bool runsOn(std::int32_t pid, std::span<const std::uint8_t> token) override;

    // Executables examined so far (each costs an index lookup and a
    // checksum); the cache answers the rest.
    int executablesExamined() const;
    // Returns once every digest begun is done.
    void settleDigests() {
        if (digests_) digests_->settle();
    }

private:
    // One executable file in one state, under the path the process ran.
    using ExecutableKey = std::tuple<std::string, std::uint64_t, std::uint64_t, std::int64_t, std::int64_t, std::int64_t>;

    std::optional<code_identity::CodeIdentity> sandboxIdentity(const ProcessDirectory& process) const;
    static bool runsRootsFile(const ProcessDirectory& process, const std::string& path);
    std::optional<code_identity::CodeIdentity> fileIdentity(const ProcessDirectory& process);
    // A program root may not open, on a FUSE mount of its user's.
    std::optional<code_identity::CodeIdentity> userMountedIdentity(const ProcessDirectory& process) const;
    struct Examined {
        code_identity::CodeIdentity identity;
        // False while the platform check waits for its digest.
        bool settled = true;
    };
    Examined examine(const std::string& path, int executable, const struct stat& file);
    // A program of `packagesKnownByContents`, whatever path names it.
    std::optional<code_identity::CodeIdentity> copyIdentity(int executable, const struct stat& file);

    const PackageDatabase database_;
    const FileSystemView view_;
    PackageIndexKeeper index_;
    const std::string flatpakInstallation_;
    const std::int64_t digestAtOnceUpTo_;
    const std::size_t cacheCapacity_;
    // Absent when packaged contents go unchecked.
    const std::unique_ptr<ExecutableDigests> digests_;
    // Absent when no package's programs are known by their contents.
    const std::unique_ptr<PackagedCopies> copies_;

    mutable std::mutex mutex_;
    std::optional<PackageDatabase::Generation> cacheGeneration_;
    std::map<ExecutableKey, code_identity::CodeIdentity> cache_;
    int examined_ = 0;
};

std::unique_ptr<code_identity::CodeIdentitySource> makeLinuxCodeIdentity();
// Names programs without checking any program's file: enough to tell one
// program from another, as site blocking tells a browser. The programs of
// `packagesKnownByContents` are also known by what they are (see the option).
std::unique_ptr<code_identity::CodeIdentitySource> makeLinuxProgramNames(
    std::vector<std::string> packagesKnownByContents);

}  // namespace brackenfold::platform::linux_code_identity
