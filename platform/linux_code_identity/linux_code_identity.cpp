#include "platform/linux_code_identity/linux_code_identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "platform/code_identity/audit_token.hpp"
#include "platform/linux_code_identity/local_identifier.hpp"
#include "platform/linux_code_identity/sandbox_identity.hpp"
#include "platform/linux_code_identity/user_mounted_executable.hpp"

namespace brackenfold::platform::linux_code_identity {

using code_identity::CodeIdentity;

namespace {

// Code that is not the system's own and names no identifier.
CodeIdentity anonymous() { return CodeIdentity{.platformBinary = false}; }

std::int64_t nanoseconds(const timespec& time) { return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

}  // namespace

LinuxCodeIdentity::LinuxCodeIdentity(LinuxCodeIdentityOptions options)
    : database_(options.packageDatabase, options.pathAliases ? *options.pathAliases : rootDirectoryAliases()),
      view_(FileSystemView::ofThisProcess()),
      index_(database_),
      flatpakInstallation_(options.flatpakInstallation),
      digestAtOnceUpTo_(options.digestAtOnceUpTo),
      cacheCapacity_(options.cacheCapacity),
      digests_(options.checkPackagedContents ? std::make_unique<ExecutableDigests>(options.digestDirectory) : nullptr),
      copies_(options.packagesKnownByContents.empty()
                  ? nullptr
                  : std::make_unique<PackagedCopies>(database_, std::move(options.packagesKnownByContents))) {}

std::optional<CodeIdentity> LinuxCodeIdentity::identify(std::int32_t pid, std::span<const std::uint8_t> token) {
    if (token.size() != code_identity::auditTokenSize || code_identity::processIdOf(token) != pid) return std::nullopt;
    const auto process = ProcessDirectory::open(pid);
    if (!process) return std::nullopt;
    // From here on every read goes through the directory of the process the
    // token names, or fails once it has gone.
    const auto named = code_identity::fieldsOf(token);
    if (process->startTime() != named.startTime) return std::nullopt;
    // The process keeps its id and start time across exec: only the program
    // the token names may be answered for, before and after it is examined.
    const ProgramImage program{.executableDevice = named.executableDevice,
                               .executableInode = named.executableInode,
                               .mountNamespace = named.mountNamespace};
    if (process->programImage() != program) return std::nullopt;
    auto identity = sandboxIdentity(*process);
    if (!identity) identity = fileIdentity(*process);
    if (process->programImage() != program) return std::nullopt;
    return identity;
}

bool LinuxCodeIdentity::runsOn(std::int32_t pid, std::span<const std::uint8_t> token) {
    if (token.size() != code_identity::auditTokenSize || code_identity::processIdOf(token) != pid) return false;
    const auto process = ProcessDirectory::open(pid);
    return process && process->startTime() == code_identity::fieldsOf(token).startTime && process->runsOn();
}

std::optional<CodeIdentity> LinuxCodeIdentity::sandboxIdentity(const ProcessDirectory& process) const {
    // Any user can make a sandbox of their own that says it is any
    // application, and a process can run anything inside a real one. An id
    // counts only for the application's own program, a file that root
    // alone could have put where the sandbox says the application lies.
    // Otherwise the daemon can vouch for nothing: the process runs in a file
    // system of its own.
    const auto link = process.executableLink();
    if (const auto info = process.readFile("root/.flatpak-info")) {
        auto id = flatpakApplicationId(*info);
        const auto deployment = flatpakApplicationPath(*info);
        const auto outside = link && deployment ? flatpakExecutablePath(*link, *deployment) : std::nullopt;
        if (id && outside && isSystemFlatpakDeployment(*deployment, *id, flatpakInstallation_) &&
            runsRootsFile(process, *outside)) {
            return CodeIdentity{.identifier = std::move(id), .platformBinary = false};
        }
        return anonymous();
    }
    // The label comes from a profile only root loads; the program it runs
    // must still be the Snap's own, mounted read-only by root.
    auto label = process.readFile("attr/apparmor/current", 4096);
    if (!label) label = process.readFile("attr/current", 4096);
    if (auto id = label ? snapApplicationId(*label) : std::nullopt) {
        const std::string snapFiles = "/snap/" + std::string(snapNameOf(*id)) + "/";
        if (link && link->starts_with(snapFiles) && runsRootsFile(process, *link)) {
            return CodeIdentity{.identifier = std::move(id), .platformBinary = false};
        }
        return anonymous();
    }
    return std::nullopt;
}

bool LinuxCodeIdentity::runsRootsFile(const ProcessDirectory& process, const std::string& path) {
    const auto executable = process.openExecutable();
    struct stat file {};
    return executable && ::fstat(executable.get(), &file) == 0 && FileSystemView::isRootsFileAt(path, file);
}

std::optional<CodeIdentity> LinuxCodeIdentity::fileIdentity(const ProcessDirectory& process) {
    const auto link = process.executableLink();
    const auto executable = process.openExecutable();
    if (!executable && errno == EACCES) return userMountedIdentity(process);
    struct stat file {};
    if (!link || !executable || ::fstat(executable.get(), &file) != 0) return std::nullopt;
    if (!S_ISREG(file.st_mode)) return anonymous();
    // A path means something only in our file system, and only for the file
    // it names here: a program mounted over a packaged one in a namespace of
    // its own, or run from such a namespace in ours, a container's copy, and
    // a file removed or replaced since it started (an upgrade) name nothing.
    // What the file is still tells the programs known by their contents.
    const bool named = view_.shares(process) && FileSystemView::isFileAt(*link, file);
    if (!named && !copies_) return anonymous();

    const ExecutableKey key{named ? *link : std::string(), file.st_dev, file.st_ino, file.st_size,
                            nanoseconds(file.st_mtim), nanoseconds(file.st_ctim)};
    const auto generation = database_.generation();
    {
        const std::lock_guard lock(mutex_);
        if (cacheGeneration_ != generation) {
            cache_.clear();
            cacheGeneration_ = generation;
        }
        if (const auto found = cache_.find(key); found != cache_.end()) return found->second;
    }
    auto examined = named ? examine(*link, executable.get(), file)
                          : Examined{copyIdentity(executable.get(), file).value_or(anonymous())};
    const std::lock_guard lock(mutex_);
    ++examined_;
    // An answer still waiting for its digest is asked again next time.
    if (cacheGeneration_ == generation && examined.settled) {
        if (cache_.size() >= cacheCapacity_) cache_.clear();
        cache_.insert_or_assign(key, examined.identity);
    }
    return std::move(examined.identity);
}

std::optional<CodeIdentity> LinuxCodeIdentity::userMountedIdentity(const ProcessDirectory& process) const {
    // Named by its path, as any program no package installed, but only
    // where that path is the file's in our file system and the mount is its
    // user's own: a mount without allow_other admits no one else, so the
    // program runs as the user who serves every byte of it. No package and
    // no sandbox ever names it, since nothing of it can be checked; the
    // platform check is left undone.
    const auto file = userMountedExecutable(process);
    if (!file) return std::nullopt;
    const std::string& mountPoint = file->mount.mountPoint;
    const bool belowMount = mountPoint == "/" ? file->path.starts_with('/') : file->path.starts_with(mountPoint + "/");
    // The kernel appends this to the link's text once the file is removed.
    const bool removed = file->path.ends_with(" (deleted)");
    if (!view_.shares(process) || !belowMount || removed || !file->mount.owner ||
        process.ownerUid() != file->mount.owner) {
        return anonymous();
    }
    return CodeIdentity{.identifier = localIdentifier(file->path)};
}

LinuxCodeIdentity::Examined LinuxCodeIdentity::examine(const std::string& path, int executable,
                                                       const struct stat& file) {
    // Without a package database nothing is packaged, and whether the code
    // is the system's own cannot be asked.
    if (!database_.present()) return {CodeIdentity{.identifier = localIdentifier(path)}};
    const auto owner = index_.current().ownerOf(path);
    if (!owner) {
        if (auto copy = copyIdentity(executable, file)) return {std::move(*copy)};
        return {CodeIdentity{.identifier = localIdentifier(path), .platformBinary = false}};
    }
    CodeIdentity identity{.identifier = packageIdentifier(owner->package, path), .platformBinary = false};
    if (!digests_) {
        identity.platformBinary = std::nullopt;
        return {std::move(identity)};
    }
    const auto recorded = database_.recordedMd5(*owner);
    if (!recorded) return {std::move(identity)};
    // The digest of this very file state, whatever packages changed since.
    const FileState state = stateOf(file);
    auto actual = digests_->find(state);
    if (!actual && file.st_size <= digestAtOnceUpTo_) actual = digests_->digestNow(state, executable);
    if (!actual) {
        digests_->digestLater(state, paths::UniqueFd(::fcntl(executable, F_DUPFD_CLOEXEC, 0)));
        identity.platformBinary = std::nullopt;
        return {std::move(identity), false};
    }
    identity.platformBinary = *recorded == *actual;
    return {std::move(identity)};
}

std::optional<CodeIdentity> LinuxCodeIdentity::copyIdentity(int executable, const struct stat& file) {
    if (!copies_) return std::nullopt;
    const auto program = copies_->programOf(executable, file);
    if (!program) return std::nullopt;
    // The package's contents, but in a place whose owner may change them:
    // whether this is the system's own code is left open.
    return CodeIdentity{.identifier = packageIdentifier(program->package, program->recordedPath),
                        .platformBinary = std::nullopt};
}

int LinuxCodeIdentity::executablesExamined() const {
    const std::lock_guard lock(mutex_);
    return examined_;
}

std::unique_ptr<code_identity::CodeIdentitySource> makeLinuxCodeIdentity() {
    return std::make_unique<LinuxCodeIdentity>(LinuxCodeIdentityOptions{.digestDirectory = "/var/cache/brackenfold"});
}

std::unique_ptr<code_identity::CodeIdentitySource> makeLinuxProgramNames(
    std::vector<std::string> packagesKnownByContents) {
    return std::make_unique<LinuxCodeIdentity>(LinuxCodeIdentityOptions{
        .checkPackagedContents = false, .packagesKnownByContents = std::move(packagesKnownByContents)});
}

}  // namespace brackenfold::platform::linux_code_identity
