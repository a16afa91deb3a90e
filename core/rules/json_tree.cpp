/*
 * Parses one JSON text in a single forward pass, checking all of it but building nodes only for
 * the outer container levels. The loop in parse alternates between reading a value and closing
 * whatever ends after it, while string, number and open consume the input. Two stacks carry the
 * state: the kinds of all open containers, and the nodes of the kept ones. Finished nodes go
 * through add, which places them in the innermost kept container or makes them the root.
 */
#include "core/rules/json_tree.hpp"

#include <charconv>
#include <system_error>

#include "core/flow/text.hpp"
#include "core/flow/json_lexis.hpp"

namespace nerit::rules::json {
namespace {

bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct DecodedString {
    std::string text;
    bool unicode = true;  // false when an escape left a surrogate unpaired
};

// The content between a string's quotes, escapes decoded.
std::optional<DecodedString> decode_string(std::string_view raw) {
    DecodedString decoded;
    // An escape is at least as long as the UTF-8 it decodes to, so this one allocation is enough.
    decoded.text.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        if (raw[i] != '\\') {
            decoded.text.push_back(raw[i++]);
            continue;
        }
        const auto escape = flow::json::decode_escape(raw.substr(i + 1));
        if (!escape) return std::nullopt;
        // The extra 1 is the backslash, which was not part of the text given to decode_escape.
        i += 1 + escape->length;
        // The surrogate is still appended: a value is then discarded because of this flag, but a
        // member name keeps the bytes and so stays distinct from other names.
        if (flow::json::is_surrogate(escape->point)) decoded.unicode = false;
        flow::append_utf8(decoded.text, escape->point);
    }
    return decoded;
}

// Reads without recursion: the open containers are a stack of their kinds,
// and the kept ones a stack of nodes beside it.
class TreeParser {
public:
    TreeParser(std::string_view text, std::size_t kept_depth)
        : at_(text.data()), end_(text.data() + text.size()), kept_depth_(kept_depth) {}

    // For [1,2] the opening is read as a value; the inner loop then breaks without wanting a
    // comma, 1 is read, the comma is taken, 2 is read, and ']' closes the array. With nothing open
    // and the input used up, the root is returned.
    std::optional<Node> parse() {
        skip_white_space();
        for (;;) {
            if (!value()) return std::nullopt;
            // After a value (or a container's opening): close what ends here,
            // up to the next place a value is expected.
            for (;;) {
                skip_white_space();
                if (open_kinds_.empty()) {
                    if (at_ != end_) return std::nullopt;
                    return std::move(root_);
                }
                const char kind = open_kinds_.back();
                // A closer is tried only after a value or an opening, not after a comma. So [1,]
                // fails: the next step wants a value and finds ']'.
                if (take(kind == '{' ? '}' : ']')) {
                    close();
                    continue;
                }
                if (!just_opened_ && !take(',')) return std::nullopt;
                just_opened_ = false;
                skip_white_space();
                if (kind == '{' && !member_name()) return std::nullopt;
                break;
            }
            skip_white_space();
        }
    }

private:
    struct KeptContainer {
        Node node;
        std::string name;  // its member name in the enclosing object
    };

    void skip_white_space() {
        while (at_ != end_ && is_white_space(*at_)) ++at_;
    }

    bool take(char expected) {
        if (at_ == end_ || *at_ != expected) return false;
        ++at_;
        return true;
    }

    bool take_word(std::string_view word) {
        // The length is compared first, so the view never reaches past the end of the input.
        if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) {
            return false;
        }
        at_ += word.size();
        return true;
    }

    // Containers are kept from the outside in without gaps, so equal sizes mean that the innermost
    // open one is kept, or that none is open. With a kept depth of 1, the 1 in [[1]] sits at sizes
    // 1 and 2 and is dropped.
    bool inside_kept() const { return kept_.size() == open_kinds_.size(); }

    // One value, or the opening of a container.
    bool value() {
        if (at_ == end_) return false;
        switch (*at_) {
            case '{':
            case '[': open(*at_++); return true;
            case '"': {
                auto decoded = string();
                if (!decoded) return false;
                if (decoded->unicode) {
                    add(Node{std::move(decoded->text)});
                } else {
                    add(Node{OtherScalar{}});
                }
                return true;
            }
            case 't':
            case 'f':
                if (!take_word("true") && !take_word("false")) return false;
                add(Node{OtherScalar{}});
                return true;
            case 'n':
                if (!take_word("null")) return false;
                add(Node{Null{}});
                return true;
            default: return number();
        }
    }

    bool number() {
        const auto shape = flow::json::scan_number(std::string_view(at_, static_cast<std::size_t>(end_ - at_)));
        if (shape.length == 0) return false;
        const char* const start = at_;
        at_ += shape.length;
        std::uint64_t integer = 0;
        // from_chars reports an error above 18446744073709551615, so a larger integer becomes
        // OtherScalar instead of failing the parse.
        if (!shape.negative && shape.integer && std::from_chars(start, at_, integer).ec == std::errc{}) {
            add(Node{integer});
        } else {
            add(Node{OtherScalar{}});
        }
        return true;
    }

    std::optional<DecodedString> string() {
        if (!take('"')) return std::nullopt;
        const char* start = at_;
        bool escaped = false;
        for (;; ++at_) {
            // Without the cast, bytes from 0x80 up would be negative where char is signed and be
            // refused as control characters.
            if (at_ == end_ || static_cast<unsigned char>(*at_) < 0x20) return std::nullopt;
            if (*at_ == '"') break;
            if (*at_ == '\\') {
                escaped = true;
                // Steps onto the escaped character and the loop then steps over it, so an escaped
                // quote does not end the string.
                if (++at_ == end_) return std::nullopt;
            }
        }
        const std::string_view raw(start, static_cast<std::size_t>(at_ - start));
        ++at_;
        // Escapes are ASCII, so checking the raw bytes checks the text's.
        if (!flow::is_valid_utf8(raw)) return std::nullopt;
        if (!escaped) return DecodedString{std::string(raw), true};
        return decode_string(raw);
    }

    // A member's name and its colon.
    bool member_name() {
        auto name = string();
        if (!name) return false;
        if (inside_kept()) pending_name_ = std::move(name->text);
        skip_white_space();
        return take(':');
    }

    void open(char kind) {
        // Requiring a kept parent means nothing inside a skipped container is kept again. The
        // Opaque node must be added before the kind is pushed, because add drops everything once
        // inside_kept is false.
        const bool keep = inside_kept() && kept_.size() < kept_depth_;
        // The outermost container not kept stands in its parent as Opaque.
        if (!keep && inside_kept()) add(Node{Opaque{}});
        if (keep) {
            // The container takes its own name along, since the names of its members will
            // overwrite pending_name_.
            kept_.push_back(KeptContainer{kind == '{' ? Node{Members{}} : Node{Elements{}}, std::move(pending_name_)});
        }
        open_kinds_.push_back(kind);
        just_opened_ = true;
    }

    void close() {
        // Read before the pop, which changes one of the two sizes being compared.
        const bool kept = inside_kept();
        open_kinds_.pop_back();
        just_opened_ = false;
        if (!kept) return;
        KeptContainer done = std::move(kept_.back());
        kept_.pop_back();
        // Puts the container's name back so that add files it under that name in the enclosing
        // object; an enclosing array ignores it.
        pending_name_ = std::move(done.name);
        add(std::move(done.node));
    }

    void add(Node node) {
        if (!inside_kept()) return;
        if (kept_.empty()) {
            root_ = std::move(node);
            return;
        }
        if (auto* members = std::get_if<Members>(&kept_.back().node.value)) {
            members->push_back(Member{std::move(pending_name_), std::move(node)});
        } else {
            std::get<Elements>(kept_.back().node.value).push_back(std::move(node));
        }
    }

    const char* at_;
    const char* end_;
    const std::size_t kept_depth_;
    std::string open_kinds_;  // '{' or '[' for every open container, innermost last
    std::vector<KeptContainer> kept_;
    std::string pending_name_;
    // Lets the first item come without a comma. Closing clears it too, so an empty container still
    // needs a comma before its next sibling.
    bool just_opened_ = false;
    std::optional<Node> root_;
};

}  // namespace

std::optional<Node> parse_tree(std::string_view text, std::size_t kept_depth) {
    return TreeParser(text, kept_depth).parse();
}

}  // namespace nerit::rules::json
