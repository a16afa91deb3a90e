// The text of one diagnostics line, written and read back.

#include <mutex>

#include "shared/diagnostic_log.hpp"
#include "shared/message_folding.hpp"
#include "shared/stamp_formatter.hpp"

namespace brackenfold::shared {
namespace {

// Splitting relies on the same two spaces that writing puts between columns, so a message keeps
// its single spaces when read back.
constexpr std::string_view columnSeparator = "  ";
constexpr std::size_t subsystemWidth = 9;
constexpr std::size_t eventWidth = 10;

// One formatter per process, in the zone of the moment it was made, used only
// under its lock.
std::mutex formatterLock;

// The first call creates the instance, and the zone then stays fixed even if the system's changes.
// Callers must hold formatterLock for as long as they use the reference.
const StampFormatter& formatter() {
    static const StampFormatter instance = StampFormatter::localZone();
    return instance;
}

// Cuts longer text to the width and pads shorter text: "app" at width 9 gains six spaces.
void appendColumn(std::string& line, std::string_view text, std::size_t width) {
    line.append(text.substr(0, width));
    if (text.size() < width) line.append(width - text.size(), ' ');
}

std::string_view trimSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Pieces between runs of two spaces, scanning from the left, empty ones dropped.
std::vector<std::string_view> columns(std::string_view line) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto separator = line.find(columnSeparator, start);
        // Padding makes runs longer than one separator. The eight spaces after "app" are four
        // separators with three empty pieces between them, which are dropped. An odd run leaves
        // one space at the front of the next piece, as in "INFO   app", which gives "INFO" and "
        // app"; parse therefore trims its pieces.
        const auto piece = line.substr(start, separator == std::string_view::npos ? std::string_view::npos
                                                                                  : separator - start);
        if (!piece.empty()) pieces.push_back(piece);
        if (separator == std::string_view::npos) return pieces;
        start = separator + columnSeparator.size();
    }
}

DiagnosticEntry fallback(std::string_view line, DiagnosticSubsystem subsystem) {
    return DiagnosticEntry{
        .id = Uuid::random(),
        .date = distantPast,
        .level = DiagnosticLevel::info,
        .subsystem = subsystem,
        .event = {},
        .message = std::string(line),
        .raw = std::string(line),
    };
}

}  // namespace

std::string DiagnosticLog::format(DiagnosticDate date, DiagnosticLevel level, DiagnosticSubsystem subsystem,
                                  DiagnosticEvent event, std::string_view message) {
    std::string line;
    {
        // The lock covers the stamp alone; the other columns are built in a local string.
        const std::lock_guard lock(formatterLock);
        line = formatter().format(date);
    }
    line.append(columnSeparator).append(levelLabel(level)).append(columnSeparator);
    appendColumn(line, subsystemText(subsystem), subsystemWidth);
    line.append(columnSeparator);
    appendColumn(line, eventTag(event), eventWidth);
    line.append(columnSeparator).append(foldMessage(message));
    return line;
}

std::optional<DiagnosticDate> DiagnosticLog::stampDate(std::string_view text) {
    // The mutex is not recursive, so a caller must not already hold it; parse calls this without
    // the lock.
    const std::lock_guard lock(formatterLock);
    return formatter().parse(text);
}

DiagnosticEntry DiagnosticLog::parse(std::string_view line, DiagnosticSubsystem fallbackSubsystem) {
    const auto pieces = columns(line);
    // Stamp, level, subsystem, event and at least one message piece are needed. A "quit" line with
    // an empty message ends in eight spaces, which leave no fifth piece, so it falls back.
    if (pieces.size() < 5) return fallback(line, fallbackSubsystem);

    const auto date = stampDate(pieces[0]);
    if (!date) return fallback(line, fallbackSubsystem);

    std::optional<DiagnosticLevel> level;
    for (const DiagnosticLevel candidate : allDiagnosticLevels) {
        // Both sides are trimmed because the labels carry their own padding: format adds none, yet
        // "INFO" and "ERROR" line up.
        if (trimSpacesAndTabs(pieces[1]) == trimSpacesAndTabs(levelLabel(candidate))) {
            level = candidate;
            break;
        }
    }
    if (!level) return fallback(line, fallbackSubsystem);

    std::optional<DiagnosticSubsystem> subsystem;
    for (const DiagnosticSubsystem candidate : allDiagnosticSubsystems) {
        if (trimSpacesAndTabs(pieces[2]) == subsystemText(candidate)) subsystem = candidate;
    }
    if (!subsystem) return fallback(line, fallbackSubsystem);

    std::string message;
    // The message may itself have been split at double spaces, so its pieces are joined again with
    // one space: "several  pieces" becomes "several pieces". The exact text survives in raw.
    for (std::size_t i = 4; i < pieces.size(); ++i) {
        if (i > 4) message.push_back(' ');
        message.append(pieces[i]);
    }
    return DiagnosticEntry{
        .id = Uuid::random(),
        .date = *date,
        .level = *level,
        .subsystem = *subsystem,
        .event = std::string(trimSpacesAndTabs(pieces[3])),
        .message = std::string(trimSpacesAndTabs(message)),
        .raw = std::string(line),
    };
}

}  // namespace brackenfold::shared
