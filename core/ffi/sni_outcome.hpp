#pragma once

// The three-way answer of every server-name parser of the core: the TLS
// ClientHello reader and the QUIC Initial reader.

#include <string>
#include <variant>

namespace nerit {

struct SniOutcome {
    // The server name, validated and in lower case: stop reading bytes.
    struct Found {
        std::string host;
        friend bool operator==(const Found&, const Found&) = default;
    };
    // The start of a ClientHello that is not complete yet: add bytes and ask
    // again. Callers cap what they buffer and treat the cap as Absent.
    struct NeedMore {
        friend bool operator==(const NeedMore&, const NeedMore&) = default;
    };
    // Not a ClientHello, or one without a usable name: stop reading.
    struct Absent {
        friend bool operator==(const Absent&, const Absent&) = default;
    };

    std::variant<Found, NeedMore, Absent> value;
    friend bool operator==(const SniOutcome&, const SniOutcome&) = default;
};

}  // namespace nerit
