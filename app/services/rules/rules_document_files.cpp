/*
 * Reads the rules text from the shared directory and from the store's container, and writes
 * refused text next to the file it came from. Each read opens the directory first, then takes text
 * and modification time; a failed step yields nothing, so callers cannot tell a bad file from a
 * missing one. The times serve to order the two documents and are dropped before returning.
 */
#include "app/services/rules/rules_document_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <utility>

#include "core/flow/text.hpp"
#include "platform/paths/directory.hpp"

namespace brackenfold::app {
namespace {

namespace paths = platform::paths;

struct Found {
    RulesDocument document;
    std::chrono::nanoseconds modified{0};
};

std::optional<Found> readDocument(const std::filesystem::path& directoryPath) {
    const auto directory = paths::Directory::open(directoryPath);
    if (!directory) return std::nullopt;
    const std::string name(shared::SharedStore::rulesFileName);
    auto text = directory->readRegular(name);
    if (!text || !nerit::flow::is_valid_utf8(*text)) return std::nullopt;
    struct stat status {};
    // This examines the directory entry itself, not the target of a link. Without a time the
    // document could not be ordered against the other, so a failure discards the text too.
    if (::fstatat(directory->fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    const auto modified =
        std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec);
    return Found{{std::move(*text), directoryPath / name}, modified};
}

}  // namespace

std::vector<RulesDocument> rulesDocumentsNewestFirst(const shared::SharedStore& store) {
    auto shared = readDocument(store.location().directory);
    const auto container = store.containerURL();
    auto mirror = container ? readDocument(*container) : std::nullopt;
    if (mirror) mirror->document.isMirror = true;
    // The swap below indexes two elements, so both documents must be present. With both at 10 s
    // the order stays; a mirror at 10 s plus 1 ns goes first.
    const bool mirrorNewer = shared && mirror && mirror->modified > shared->modified;
    std::vector<RulesDocument> documents;
    if (shared) documents.push_back(std::move(shared->document));
    if (mirror) documents.push_back(std::move(mirror->document));
    if (mirrorNewer) std::swap(documents[0], documents[1]);
    return documents;
}

std::optional<std::string> sharedRulesDocument(const shared::SharedStore& store) {
    auto found = readDocument(store.location().directory);
    if (!found) return std::nullopt;
    return std::move(found->document.text);
}

std::optional<std::filesystem::path> keepBeside(const std::filesystem::path& document, std::string_view text) {
    const auto directory = paths::Directory::open(document.parent_path());
    if (!directory) return std::nullopt;
    // As readable as the document it was read from; no more.
    struct stat status {};
    const std::string name = document.filename().string();
    // The mask drops execute and special bits, so 0755 becomes 0644; a document that cannot be
    // examined gives the owner-only 0600.
    const mode_t mode = ::fstatat(directory->fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0
                            ? status.st_mode & 0666
                            : 0600;
    if (!directory->replace(rejectedBackupName, text, mode, paths::Durability::flushedBeforeRename)) {
        return std::nullopt;
    }
    return document.parent_path() / rejectedBackupName;
}

}  // namespace brackenfold::app
