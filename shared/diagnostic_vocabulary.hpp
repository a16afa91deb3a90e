#pragma once

// The words the diagnostics log is written in: severity levels, the two
// writing roles, the event tags, and one parsed line. The app and the filter
// daemon compile the same definitions, so each reads what the other wrote.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brackenfold::shared {

// A lower value is more severe. A minimum level keeps its own and every more
// severe level.
enum class DiagnosticLevel : std::uint8_t { error = 0, warn = 1, info = 2, debug = 3 };

inline constexpr std::array<DiagnosticLevel, 4> allDiagnosticLevels = {
    DiagnosticLevel::error, DiagnosticLevel::warn, DiagnosticLevel::info, DiagnosticLevel::debug};

constexpr int levelValue(DiagnosticLevel level) { return static_cast<int>(level); }
// The level of value 0 to 3; absent for any other integer.
std::optional<DiagnosticLevel> diagnosticLevel(std::int64_t value);
// Exactly five characters: "ERROR", "WARN ", "INFO ", "DEBUG".
std::string_view levelLabel(DiagnosticLevel level);

enum class DiagnosticSubsystem : std::uint8_t { app, extensionFilter };

inline constexpr std::array<DiagnosticSubsystem, 2> allDiagnosticSubsystems = {DiagnosticSubsystem::app,
                                                                                DiagnosticSubsystem::extensionFilter};

// "app" or "extension": names the role's files and fills its column.
std::string_view subsystemText(DiagnosticSubsystem subsystem);

enum class DiagnosticEvent : std::uint8_t {
    launch,
    quit,
    extStart,
    extStop,
    swap,
    filter,
    posture,
    activation,
    rule,
    block,
    stats,
    history,
    degraded,
    failsafe,
    diagnostics,
};

// "launch", "ext-start", ..., "diagnostics".
std::string_view eventTag(DiagnosticEvent event);

// Times of the log, to the millisecond.
using DiagnosticDate = std::chrono::sys_time<std::chrono::milliseconds>;
// The date of a line that could not be parsed: 0001-01-01T00:00:00Z, before any real line.
inline constexpr DiagnosticDate distantPast{std::chrono::sys_days{std::chrono::year{1} / std::chrono::January / 1}};

// A random (version 4) identifier.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    static Uuid random();
    // Lower-case 8-4-4-4-12 hexadecimal.
    std::string text() const;
    friend bool operator==(const Uuid&, const Uuid&) = default;
};

// One line read back from a log file.
struct DiagnosticEntry {
    // Made afresh for every parse, so a list can tell two readings apart.
    Uuid id;
    DiagnosticDate date = distantPast;
    DiagnosticLevel level = DiagnosticLevel::info;
    DiagnosticSubsystem subsystem = DiagnosticSubsystem::app;
    // The tag as written ("diagnostic" for the event diagnostics); empty for an unparsable line.
    std::string event;
    std::string message;
    // The whole line as read, without its line feed.
    std::string raw;

    // The same line read twice is the same entry, whatever its id.
    friend bool operator==(const DiagnosticEntry& a, const DiagnosticEntry& b) {
        return a.raw == b.raw && a.date == b.date;
    }
};

}  // namespace brackenfold::shared

template <>
struct std::hash<brackenfold::shared::DiagnosticEntry> {
    std::size_t operator()(const brackenfold::shared::DiagnosticEntry& entry) const noexcept;
};
