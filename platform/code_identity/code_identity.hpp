#pragma once

// Who wrote the code a process runs: the facts a verdict may rest on.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace brackenfold::platform::code_identity {

struct CodeIdentity {
    // Reverse-DNS name of the program (a sandboxed app's id, or the owning
    // distribution package's name); absent when the code has none.
    std::optional<std::string> identifier;
    // Who publishes it; absent for code without a publisher of its own.
    std::optional<std::string> teamIdentifier;
    // True for the operating system's own code, false for anything else;
    // absent when that check cannot be run at all.
    std::optional<bool> platformBinary;

    friend bool operator==(const CodeIdentity&, const CodeIdentity&) = default;
};

class CodeIdentitySource {
public:
    virtual ~CodeIdentitySource() = default;

    // The identity of the code that process `pid`, named by `token`, runs;
    // absent when that code cannot be examined (the process is gone, its
    // executable unreadable). May block for a while; safe from any thread.
    virtual std::optional<CodeIdentity> identify(std::int32_t pid, std::span<const std::uint8_t> token) = 0;

    // Whether the process `token` names runs on (a thread of it neither
    // ended nor ending), whatever program it runs now: then an absent identity means
    // only that its code could not be read at that moment. A process gone,
    // or a process id since given to another, runs on no longer.
    virtual bool runsOn(std::int32_t pid, std::span<const std::uint8_t> token) = 0;
};

}  // namespace brackenfold::platform::code_identity
