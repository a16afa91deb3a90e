#include "platform/linux_code_identity/linux_code_identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <string_view>

#include "platform/code_identity/audit_token.hpp"
#include "platform/linux_code_identity/file_digest.hpp"
#include "platform/linux_code_identity/local_identifier.hpp"
#include "platform/linux_code_identity/sandbox_identity.hpp"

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
      cacheCapacity_(options.cacheCapacity) {}

std::optional<CodeIdentity> LinuxCodeIdentity::identify(std::int32_t pid, std::span<const std::uint8_t> token) {
    if (token.size() != code_identity::auditTokenSize || code_identity::processIdOf(token) != pid) return std::nullopt;
    const auto process = ProcessDirectory::open(pid);
    if (!process) return std::nullopt;
    // From here on every read goes through the directory of the process the
    // token names, or fails once it has gone.
    if (process->startTime() != code_identity::startTimeOf(token)) return std::nullopt;
    if (auto sandboxed = sandboxIdentity(*process)) return sandboxed;
    return fileIdentity(*process);
}

std::optional<CodeIdentity> LinuxCodeIdentity::sandboxIdentity(const ProcessDirectory& process) const {
    if (const auto info = process.readFile("root/.flatpak-info")) {
        if (auto id = flatpakApplicationId(*info)) return CodeIdentity{.identifier = std::move(id), .platformBinary = false};
    }
    auto label = process.readFile("attr/apparmor/current", 4096);
    if (!label) label = process.readFile("attr/current", 4096);
    if (label) {
        if (auto id = snapApplicationId(*label)) return CodeIdentity{.identifier = std::move(id), .platformBinary = false};
    }
    return std::nullopt;
}

std::optional<CodeIdentity> LinuxCodeIdentity::fileIdentity(const ProcessDirectory& process) {
    const auto link = process.executableLink();
    const auto executable = process.openExecutable();
    struct stat file {};
    if (!link || !executable || ::fstat(executable.get(), &file) != 0) return std::nullopt;
    if (!S_ISREG(file.st_mode)) return anonymous();
    // A path means something only in our file system, and only for the file
    // it names here: a program mounted over a packaged one in a namespace of
    // its own, or run from such a namespace in ours, a container's copy, and
    // a file removed or replaced since it started (an upgrade) name nothing.
    if (!view_.shares(process) || !FileSystemView::isFileAt(*link, file)) return anonymous();

    const ExecutableKey key{*link, file.st_dev, file.st_ino, file.st_size, nanoseconds(file.st_mtim),
                            nanoseconds(file.st_ctim)};
    const auto generation = database_.generation();
    {
        const std::lock_guard lock(mutex_);
        if (cacheGeneration_ != generation) {
            cache_.clear();
            cacheGeneration_ = generation;
        }
        if (const auto found = cache_.find(key); found != cache_.end()) return found->second;
    }
    CodeIdentity identity = examine(*link, executable.get());
    const std::lock_guard lock(mutex_);
    ++examined_;
    if (cacheGeneration_ == generation) {
        if (cache_.size() >= cacheCapacity_) cache_.clear();
        cache_.insert_or_assign(key, identity);
    }
    return identity;
}

CodeIdentity LinuxCodeIdentity::examine(const std::string& path, int executable) {
    // Without a package database nothing is packaged, and whether the code
    // is the system's own cannot be asked.
    if (!database_.present()) return CodeIdentity{.identifier = localIdentifier(path)};
    const auto owner = index_.current().ownerOf(path);
    if (!owner) return CodeIdentity{.identifier = localIdentifier(path), .platformBinary = false};
    const auto recorded = database_.recordedMd5(*owner);
    const auto actual = recorded ? md5HexOf(executable) : std::nullopt;
    return CodeIdentity{
        .identifier = packageIdentifier(owner->package, path),
        .platformBinary = recorded && actual && *recorded == *actual,
    };
}

int LinuxCodeIdentity::executablesExamined() const {
    const std::lock_guard lock(mutex_);
    return examined_;
}

std::unique_ptr<code_identity::CodeIdentitySource> makeLinuxCodeIdentity() {
    return std::make_unique<LinuxCodeIdentity>();
}

}  // namespace brackenfold::platform::linux_code_identity
