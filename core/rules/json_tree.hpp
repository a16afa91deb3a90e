#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nerit::rules::json {

// One JSON text (RFC 8259, UTF-8) as a small tree that keeps every member of
// an object in the order written, repeated names included, so a reader can
// refuse what a map would silently merge.

struct Node;
struct Member;
using Members = std::vector<Member>;
using Elements = std::vector<Node>;

struct Null {};
// Well-formed, but never content a reader of our documents takes: booleans,
// numbers other than plain non-negative integers that fit 64 bits, and
// strings holding an unpaired surrogate escape (they name no text).
struct OtherScalar {};
// A container nested deeper than the tree keeps. It was checked but not
// kept, so skipping huge or deeply nested values costs no memory.
struct Opaque {};

struct Node {
    std::variant<Null, OtherScalar, Opaque, std::uint64_t, std::string, Elements, Members> value;
};

struct Member {
    std::string name;
    Node value;
};

// The tree of `text` when it is exactly one JSON value with optional white
// space around it; nothing otherwise. Containers up to `kept_depth` levels
// deep are kept; deeper ones stand as Opaque. Every byte must be valid UTF-8
// (a byte-order mark or a NUL byte is no JSON text), while the grammar alone
// decides the rest: numbers of any size and unpaired surrogate escapes are
// well-formed. A member name with an unpaired surrogate keeps it encoded as
// three bytes that are not UTF-8, so it equals only the same name and never
// a name a reader knows. Nesting depth costs no stack.
std::optional<Node> parse_tree(std::string_view text, std::size_t kept_depth);

}  // namespace nerit::rules::json
