#include "namer/names_file.hpp"

#include <sys/stat.h>

#include "core/flow/json_lexis.hpp"
#include "platform/paths/directory.hpp"

namespace brackenfold::namer {
namespace {

// Root writes here only when nobody else could have swapped the directory's
// entries under it: it is root's own (this user's, for an unprivileged run)
// and not writable by everyone.
bool isTrusted(const platform::paths::Directory& directory) {
    return directory.ownedByEffectiveUser() && (directory.permissions() & S_IWOTH) == 0;
}

}  // namespace

std::string encodeNamesDocument(const NameEntries& entries) {
    std::string document = "{";
    for (const auto& [address, entry] : entries) {
        if (document.size() > 1) document.push_back(',');
        nerit::flow::json::append_string(document, address.to_text());
        document.push_back(':');
        nerit::flow::json::append_string(document, entry.name);
    }
    document.push_back('}');
    return document;
}

bool NamesFile::write(const NameEntries& entries) const {
    const std::string document = encodeNamesDocument(entries);
    store_.ensureSharedDirWritable();
    const auto directory = platform::paths::Directory::open(store_.location().directory);
    // Rewritten whenever a name changes: atomic is enough, a lost write is
    // replaced by the next.
    return directory && isTrusted(*directory) &&
           directory->replace(shared::SharedStore::sniNamesFileName, document, shared::SharedStore::sniNamesMode,
                              platform::paths::Durability::atomicOnly);
}

}  // namespace brackenfold::namer
