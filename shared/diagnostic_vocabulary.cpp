/*
 * Turns the small types of the diagnostic log into text and back: levels, subsystems and events
 * get the fixed words used in log lines, and a stored number becomes a level if it is in range. It
 * also creates random UUIDs, prints them, and hashes entries for unordered containers. The
 * functions keep no shared state apart from one random generator per thread.
 */
#include "shared/diagnostic_vocabulary.hpp"

#include <random>

namespace brackenfold::shared {

std::optional<DiagnosticLevel> diagnosticLevel(std::int64_t value) {
    // Checked on the full 64-bit value before the cast, so a large number cannot be narrowed into
    // a valid level. 3 gives debug; 4 and -1 give nothing.
    if (value < 0 || value > 3) return std::nullopt;
    return static_cast<DiagnosticLevel>(value);
}

// Labels are padded to five characters, so the text after them lines up whatever the level.
std::string_view levelLabel(DiagnosticLevel level) {
    switch (level) {
        case DiagnosticLevel::error: return "ERROR";
        case DiagnosticLevel::warn: return "WARN ";
        case DiagnosticLevel::info: return "INFO ";
        case DiagnosticLevel::debug: return "DEBUG";
    }
    // Reached when the value matches no enumerator. Leaving out a default case lets compilers warn
    // when a new level is not handled above.
    return "INFO ";
}

std::string_view subsystemText(DiagnosticSubsystem subsystem) {
    switch (subsystem) {
        case DiagnosticSubsystem::app: return "app";
        case DiagnosticSubsystem::extensionFilter: return "extension";
    }
    return "app";
}

// Tags contain no spaces; names of two words are joined by a hyphen.
std::string_view eventTag(DiagnosticEvent event) {
    switch (event) {
        case DiagnosticEvent::launch: return "launch";
        case DiagnosticEvent::quit: return "quit";
        case DiagnosticEvent::extStart: return "ext-start";
        case DiagnosticEvent::extStop: return "ext-stop";
        case DiagnosticEvent::swap: return "swap";
        case DiagnosticEvent::filter: return "filter";
        case DiagnosticEvent::posture: return "posture";
        case DiagnosticEvent::activation: return "activation";
        case DiagnosticEvent::rule: return "rule";
        case DiagnosticEvent::block: return "block";
        case DiagnosticEvent::stats: return "stats";
        case DiagnosticEvent::history: return "history";
        case DiagnosticEvent::degraded: return "degraded";
        case DiagnosticEvent::failsafe: return "failsafe";
        case DiagnosticEvent::diagnostics: return "diagnostics";
    }
    return "diagnostics";
}

Uuid Uuid::random() {
    // One generator per thread, seeded on that thread's first call, so no lock is needed.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    Uuid uuid;
    for (std::size_t i = 0; i < uuid.bytes.size(); i += 8) {
        const std::uint64_t bits = generator();
        // Spreads one 64-bit draw over eight bytes, lowest first. The array length has to be a
        // multiple of 8, or the last round would write past its end.
        for (std::size_t k = 0; k < 8; ++k) uuid.bytes[i + k] = static_cast<std::uint8_t>(bits >> (8 * k));
    }
    // The high four bits hold the version, 4 for random UUIDs: 0xff becomes 0x4f.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0f) | 0x40);
    // The top two bits hold the variant, binary 10: 0xff becomes 0xbf.
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3f) | 0x80);
    return uuid;
}

std::string Uuid::text() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string result;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) result.push_back('-');
        result.push_back(digits[bytes[i] >> 4]);
        result.push_back(digits[bytes[i] & 0x0f]);
    }
    return result;
}

}  // namespace brackenfold::shared

std::size_t std::hash<brackenfold::shared::DiagnosticEntry>::operator()(
    const brackenfold::shared::DiagnosticEntry& entry) const noexcept {
    const std::size_t raw = std::hash<std::string>{}(entry.raw);
    const std::size_t date = std::hash<std::int64_t>{}(entry.date.time_since_epoch().count());
    // Mixes the hash of the raw line with that of the date. Other fields are left out, so entries
    // that compare equal must agree in these two.
    return raw ^ (date + 0x9e3779b97f4a7c15ULL + (raw << 6) + (raw >> 2));
}
