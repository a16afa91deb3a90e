#pragma once

// sni-names.json: one JSON object, each member an address in its canonical
// text and the server name learned for it; no spaces, no line end, members
// in no particular order. The app reads it every 2 s and needs it whole, so
// it is replaced, never rewritten in place.
//
// It lives in the shared directory, which the group may write, and the
// helper runs as root: the directory is created and its mode and group set
// the way every program here does it, a directory that is not this user's
// or that anyone may write is refused, and the file is written through an
// unguessable temporary file opened relative to the directory without
// following links, given its mode on the descriptor, and renamed over the
// name. A link or FIFO planted at any of these names is never followed.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "namer/name_table.hpp"
#include "shared/shared_store.hpp"

namespace brackenfold::namer {

// The document for `entries`.
std::string encodeNamesDocument(const NameEntries& entries);

class NamesFile {
public:
    explicit NamesFile(const shared::SharedStore& store) : store_(store) {}

    // Replaces the file with the document for `entries`; false, with the old
    // file left as it was, when any step fails.
    bool write(const NameEntries& entries) const;

private:
    const shared::SharedStore& store_;
};

}  // namespace brackenfold::namer
