/*
 * Writes and reads the rules and live-flow documents in the shared directory and opens its history
 * subdirectory. Each write there first repairs the directory's mode and group, then opens it and
 * replaces the file by name, so a reader meets the old document or the new one. Rules also go to a
 * private copy, followed by a notification, and reading them falls back to that copy. Readers
 * repair nothing.
 */
#include "shared/shared_store.hpp"

#include <sys/stat.h>

#include "core/flow/text.hpp"
#include "platform/paths/directory.hpp"
#include "shared/shared_identifiers.hpp"

namespace brackenfold::shared {

namespace paths = platform::paths;

namespace {

// The mirror belongs to one account; nobody else needs to read it.
constexpr mode_t containerMode = 0700;
constexpr mode_t mirrorFileMode = 0600;

// A directory that does not open, a file that cannot be read and invalid UTF-8 all give nothing,
// so callers cannot tell them apart. An empty file is valid and gives an empty text.
std::optional<std::string> readUtf8(const std::filesystem::path& directoryPath, std::string_view name) {
    const auto directory = paths::Directory::open(directoryPath);
    if (!directory) return std::nullopt;
    auto bytes = directory->readRegular(name);
    if (!bytes || !nerit::flow::is_valid_utf8(*bytes)) return std::nullopt;
    return bytes;
}

}  // namespace

// The centre is kept by reference, so it must outlive the store.
SharedStore::SharedStore(paths::SharedLocation location, platform::notify::NotificationCenter& center)
    : location_(std::move(location)), center_(center) {}

const SharedStore& SharedStore::system() {
    // Built once, on the first call, even when several threads arrive together.
    static const SharedStore store(paths::SharedLocation::system(), platform::notify::systemCenter());
    return store;
}

const std::string& SharedStore::rulesChangedNotification() {
    static const std::string name = appBundleIdentifier() + ".rulesChanged";
    return name;
}

const std::string& SharedStore::historyClearNotification() {
    static const std::string name = appBundleIdentifier() + ".history.clear";
    return name;
}

void SharedStore::ensureSharedDirWritable() const {
    // A missing group is ignored like every other failure here.
    const std::optional<gid_t> group = paths::groupId(location_.groupName);
    // lstat does not follow links, so a link at this path counts as present, even a dangling one,
    // and no directory is created in its place.
    struct stat status {};
    if (::lstat(location_.directory.c_str(), &status) != 0) {
        (void)paths::createDirectories(location_.directory, directoryMode);
    }
    const auto directory = paths::Directory::open(location_.directory);
    if (!directory) return;
    // Files are withheld from others only after the directory's own attributes could be set; for
    // an account that does not own it, that step fails and the files are left alone.
    if (directory->setOwnAttributes(directoryMode, group)) directory->withholdFromOthers(group);
    if (directory->exists(rulesFileName)) (void)directory->setAttributes(rulesFileName, rulesMode, group);
}

bool SharedStore::writeRules(std::string_view json) const {
    ensureSharedDirWritable();
    // Opened again because the repair step reports nothing; whether this open succeeds decides if
    // the write can go on. Unlike the flow file, this document is not rewritten soon, hence the
    // flush before the rename.
    const auto directory = paths::Directory::open(location_.directory);
    const bool written =
        directory && directory->replace(rulesFileName, json, rulesMode, paths::Durability::flushedBeforeRename);
    // The mirror and the wake-up happen whatever the shared write gave, so the
    // daemons at least look again.
    writeRulesMirror(json);
    return written;
}

void SharedStore::writeRulesMirror(std::string_view json) const {
    // The mirror comes before the notification, so a listener that reads at once finds the new
    // text there.
    write(json, rulesFileName);
    (void)center_.post(rulesChangedNotification());
}

std::optional<std::string> SharedStore::readRulesJSON() const {
    // An empty shared document still counts as a result, so it hides the mirror.
    if (auto shared = readUtf8(location_.directory, rulesFileName)) return shared;
    const auto container = containerURL();
    if (!container) return std::nullopt;
    return readUtf8(*container, rulesFileName);
}

std::optional<std::filesystem::path> SharedStore::containerURL() const { return location_.appGroupContainer; }

void SharedStore::write(std::string_view bytes, std::string_view name) const {
    const auto container = containerURL();
    if (!container || !paths::createDirectories(*container, containerMode)) return;
    if (const auto directory = paths::Directory::open(*container)) {
        (void)directory->replace(name, bytes, mirrorFileMode, paths::Durability::flushedBeforeRename);
    }
}

bool SharedStore::writeFlows(const std::vector<SharedFlow>& flows) const {
    std::string document;
    // Operations of this class must not throw, so a failure here, such as running out of memory,
    // becomes a false result.
    try {
        document = encodeFlows(flows);
    } catch (...) {
        return false;  // nothing is touched when encoding fails
    }
    ensureSharedDirWritable();
    const auto directory = paths::Directory::open(location_.directory);
    // Rewritten every 2 s: atomic is enough, a lost write is replaced soon.
    return directory && directory->replace(flowsFileName, document, flowsMode, paths::Durability::atomicOnly);
}

std::optional<paths::Directory> SharedStore::historyDirectory() const {
    ensureSharedDirWritable();
    const auto shared = paths::Directory::open(location_.directory);
    if (!shared) return std::nullopt;
    return shared->ownedSubdirectory(historyDirectoryName, historyDirectoryMode, paths::groupId(location_.groupName));
}

std::optional<paths::Directory> SharedStore::readHistoryDirectory() const {
    const auto shared = paths::Directory::open(location_.directory);
    if (!shared) return std::nullopt;
    return shared->subdirectory(historyDirectoryName);
}

std::optional<std::vector<SharedFlow>> SharedStore::readFlows() const {
    const auto directory = paths::Directory::open(location_.directory);
    if (!directory) return std::nullopt;
    // The bytes need no UTF-8 check here, because the decoder refuses a document that is not
    // UTF-8.
    const auto document = directory->readRegular(flowsFileName);
    if (!document) return std::nullopt;
    return decodeFlows(*document);
}

}  // namespace brackenfold::shared
