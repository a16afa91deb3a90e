/*
 * Decodes one DNS name into lower-case text by moving a position from label to label until a zero
 * byte. A pointer moves the position back, while the end of the name at its starting place is
 * remembered for the caller. Any broken rule gives nothing, never a partial name.
 */
#include "core/dns/name_reader.hpp"

namespace nerit::dns {
namespace {

constexpr std::size_t kMaxPointers = 128;
constexpr std::size_t kMaxNameLength = 255;
constexpr std::uint8_t kPointerBits = 0xC0;

// A dot inside a label would make the text read as a different name.
bool is_name_byte(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E && byte != '.'; }

char lowered(std::uint8_t byte) {
    const char c = static_cast<char>(byte);
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::optional<NameRead> read_name(Bytes message, std::size_t offset) {
    return read_name(message, offset, Compression::Follow);
}

std::optional<NameRead> read_name(Bytes message, std::size_t offset, Compression compression) {
    std::string name;
    std::size_t position = offset;
    std::size_t pointers = 0;
    std::optional<std::size_t> after_first_pointer;

    while (true) {
        if (position >= message.size()) return std::nullopt;
        const std::uint8_t length = message[position];

        if (length == 0) {
            return NameRead{std::move(name), after_first_pointer.value_or(position + 1)};
        }

        if ((length & kPointerBits) == kPointerBits) {
            if (compression == Compression::Refuse) return std::nullopt;
            if (position + 1 >= message.size()) return std::nullopt;
            // Labels read after a jump can lead to the same pointer again, as with "www" at 12 and
            // a pointer at 16 back to 12. This cap and the one on the text length end such a walk.
            if (++pointers > kMaxPointers) return std::nullopt;
            const std::size_t target = read_u16(message, position) & 0x3FFFu;
            // Backwards only: no loop, and every hop makes progress.
            if (target >= position) return std::nullopt;
            // Only the first pointer counts: for "www" at 25 and a pointer at 29, `next` is 31
            // wherever the rest lies.
            if (!after_first_pointer) after_first_pointer = position + 2;
            position = target;
            continue;
        }
        // Lengths 64 to 191 stop here, leaving 1 to 63 below.
        if ((length & kPointerBits) != 0) return std::nullopt;

        const std::size_t label_start = position + 1;
        if (length > message.size() - label_start) return std::nullopt;
        if (!name.empty()) name.push_back('.');
        for (std::size_t i = label_start; i < label_start + length; ++i) {
            if (!is_name_byte(message[i])) return std::nullopt;
            name.push_back(lowered(message[i]));
        }
        // Joining dots count towards the 255.
        if (name.size() > kMaxNameLength) return std::nullopt;
        position = label_start + length;
    }
}

}  // namespace nerit::dns
