/*
 * Each call appends to one growing byte vector and returns the builder, so a message is written in
 * wire order as a chain. All writes end up in byte(), and here() gives the offset that a later
 * pointer() can name. Counts, lengths and pointer targets are written as given without being
 * checked against the content, which lets tests build malformed messages too.
 */
#pragma once

// Builds DNS messages byte by byte for the parser tests.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace nerit::dns::testing_support {

constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kTypeCname = 5;
constexpr std::uint16_t kTypeAaaa = 28;
constexpr std::uint16_t kTypeOpt = 41;
constexpr std::uint16_t kClassIn = 1;
constexpr std::uint16_t kClassCh = 3;

class Message {
public:
    Message& header(std::uint16_t id, std::uint16_t flags, std::uint16_t questions, std::uint16_t answers,
                    std::uint16_t authority = 0, std::uint16_t additional = 0) {
        for (const std::uint16_t value : {id, flags, questions, answers, authority, additional}) u16(value);
        return *this;
    }
    // Labels of a dotted name, then the terminating zero byte.
    Message& name(std::string_view dotted) {
        labels(dotted);
        return byte(0);
    }
    // Labels only, to be ended by a pointer or a zero byte.
    Message& labels(std::string_view dotted) {
        while (!dotted.empty()) {
            const std::size_t dot = dotted.find('.');
            label(dotted.substr(0, dot));
            dotted = dot == std::string_view::npos ? std::string_view{} : dotted.substr(dot + 1);
        }
        return *this;
    }
    // Keep the text to 63 characters: a larger length would set the top two bits, which read_name
    // treats as pointer or reserved marks.
    Message& label(std::string_view text) {
        byte(static_cast<std::uint8_t>(text.size()));
        for (const char c : text) byte(static_cast<std::uint8_t>(c));
        return *this;
    }
    // The target must fit in 14 bits; 12 is written as C0 0C.
    Message& pointer(std::uint16_t target) { return u16(static_cast<std::uint16_t>(0xC000 | target)); }
    Message& question(std::string_view dotted, std::uint16_t type = kTypeA, std::uint16_t klass = kClassIn) {
        return name(dotted).u16(type).u16(klass);
    }
    // A record whose owner is a pointer to the first question's name.
    Message& record(std::uint16_t type, std::uint16_t klass, std::initializer_list<std::uint8_t> data) {
        // Offset 12 holds a name only when header() and then question() were called first.
        return pointer(12).record_tail(type, klass, data);
    }
    Message& record_tail(std::uint16_t type, std::uint16_t klass, std::initializer_list<std::uint8_t> data) {
        // The two middle values form one 32-bit time to live of 300.
        u16(type).u16(klass).u16(0).u16(300).u16(static_cast<std::uint16_t>(data.size()));
        for (const std::uint8_t b : data) byte(b);
        return *this;
    }
    Message& u16(std::uint16_t value) {
        byte(static_cast<std::uint8_t>(value >> 8));
        return byte(static_cast<std::uint8_t>(value & 0xFF));
    }
    Message& byte(std::uint8_t value) {
        bytes.push_back(value);
        return *this;
    }
    // The cast limits usable offsets to messages shorter than 65536 bytes.
    std::uint16_t here() const { return static_cast<std::uint16_t>(bytes.size()); }

    std::vector<std::uint8_t> bytes;
};

}  // namespace nerit::dns::testing_support
