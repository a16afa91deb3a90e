/*
 * Checks the line format from both directions: format against literal columns, and parse against
 * lines that format wrote, that were spaced by hand, or that cannot be read. The stamp depends on
 * the local zone, so no expected stamp is spelled out; split cuts it off, and it is either read
 * back through stampDate or reused in front of handmade columns. The last test covers how parsed
 * entries compare and hash.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "shared/diagnostic_log.hpp"

namespace brackenfold::shared {
namespace {

using namespace std::chrono;

// The 589 ms at the end make the round trips fail if the stamp loses its fraction of a second.
const DiagnosticDate sample{milliseconds(1'741'940'813'589)};

// The line with its stamp split off, which depends on the machine's zone.
struct Split {
    std::string stamp;
    std::string rest;
};

// Cuts at the first double space and leaves that separator at the front of rest, which is why the
// expected texts begin with two spaces. The line must contain one, since substr throws when given
// npos as its start.
Split split(const std::string& line) {
    const auto end = line.find("  ");
    return {line.substr(0, end), line.substr(end)};
}

TEST(DiagnosticLineFormat, PadsEveryColumnToItsWidth) {
    const auto line = DiagnosticLog::format(sample, DiagnosticLevel::info, DiagnosticSubsystem::extensionFilter,
                                            DiagnosticEvent::rule, "No user rules on disk, the default policy applies");
    const auto [stamp, rest] = split(line);

    EXPECT_EQ(DiagnosticLog::stampDate(stamp), sample);
    // "rule" is filled up to ten characters and then followed by the separator, hence eight spaces
    // before the message. "extension" fills its nine exactly, so only the separator follows it.
    EXPECT_EQ(rest, "  INFO   extension  rule        No user rules on disk, the default policy applies");
}

// The last two rows cover folding: tabs, line feeds and repeated spaces become single spaces and
// the ends are trimmed. A message of nothing but whitespace leaves the line ending in the padding
// and separator after "quit".
TEST(DiagnosticLineFormat, ColumnsTable) {
    const struct {
        DiagnosticLevel level;
        DiagnosticSubsystem subsystem;
        DiagnosticEvent event;
        const char* message;
        const char* rest;
    } cases[] = {
        {DiagnosticLevel::error, DiagnosticSubsystem::app, DiagnosticEvent::launch, "m",
         "  ERROR  app        launch      m"},
        {DiagnosticLevel::warn, DiagnosticSubsystem::app, DiagnosticEvent::diagnostics, "m",
         "  WARN   app        diagnostic  m"},
        {DiagnosticLevel::debug, DiagnosticSubsystem::app, DiagnosticEvent::activation, "m",
         "  DEBUG  app        activation  m"},
        {DiagnosticLevel::info, DiagnosticSubsystem::app, DiagnosticEvent::extStart, "a\tb\n\nc   d ",
         "  INFO   app        ext-start   a b c d"},
        {DiagnosticLevel::info, DiagnosticSubsystem::app, DiagnosticEvent::quit, " \n ", "  INFO   app        quit        "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split(DiagnosticLog::format(sample, c.level, c.subsystem, c.event, c.message)).rest, c.rest)
            << c.message;
    }
}

// The round trip is not exact for the message: whitespace is folded on writing, so the tabs and
// the line feed come back as single spaces. The event comes back as its column text, not as an
// enumerator.
TEST(DiagnosticLineParse, ReadsBackWhatWasWritten) {
    const auto line = DiagnosticLog::format(sample, DiagnosticLevel::warn, DiagnosticSubsystem::extensionFilter,
                                            DiagnosticEvent::diagnostics, "three\t\tword\nmessage");
    const auto entry = DiagnosticLog::parse(line, DiagnosticSubsystem::app);

    EXPECT_EQ(entry.date, sample);
    EXPECT_EQ(entry.level, DiagnosticLevel::warn);
    EXPECT_EQ(entry.subsystem, DiagnosticSubsystem::extensionFilter);
    EXPECT_EQ(entry.event, "diagnostic");
    EXPECT_EQ(entry.message, "three word message");
    EXPECT_EQ(entry.raw, line);
}

// In the second row, "a   b" splits into "a" and " b", and joining them with one space gives "a
// b". In the third, the tab stays attached to "DEBUG" until the level is trimmed for comparison.
TEST(DiagnosticLineParse, ToleratesTrimmedLabelsAndOddSpacing) {
    const std::string stamp = split(DiagnosticLog::format(sample, DiagnosticLevel::info, DiagnosticSubsystem::app,
                                                          DiagnosticEvent::rule, "x"))
                                  .stamp;
    const struct {
        std::string rest;
        DiagnosticLevel level;
        std::string event;
        std::string message;
    } cases[] = {
        {"  WARN  app  rule  message", DiagnosticLevel::warn, "rule", "message"},
        {"  ERROR   extension   block  a   b", DiagnosticLevel::error, "block", "a  b"},
        {"  DEBUG\t  app  stats  several  pieces  here ", DiagnosticLevel::debug, "stats", "several pieces here"},
    };
    for (const auto& c : cases) {
        const auto entry = DiagnosticLog::parse(stamp + c.rest, DiagnosticSubsystem::app);
        EXPECT_EQ(entry.date, sample) << c.rest;
        EXPECT_EQ(entry.level, c.level) << c.rest;
        EXPECT_EQ(entry.event, c.event) << c.rest;
        EXPECT_EQ(entry.message, c.message) << c.rest;
    }
}

// The lines leave parse at different checks. The empty message, the free text and "a  b  c  d"
// have fewer than five pieces; the stamp without a fraction has all five but is refused as a date;
// "NOTE" and "daemon" match no known level or subsystem.
TEST(DiagnosticLineParse, FallsBackForLinesItCannotRead) {
    const std::string stamp = split(DiagnosticLog::format(sample, DiagnosticLevel::info, DiagnosticSubsystem::app,
                                                          DiagnosticEvent::rule, "x"))
                                  .stamp;
    const std::string emptyMessage = DiagnosticLog::format(sample, DiagnosticLevel::info, DiagnosticSubsystem::app,
                                                           DiagnosticEvent::quit, "");
    for (const std::string& line : {
             emptyMessage,
             std::string("2025-03-14T09:26:53+01:00  INFO   app        rule        no fraction"),
             stamp + "  NOTE   app        rule        unknown level",
             stamp + "  INFO   daemon     rule        unknown role",
             std::string("free text that is no log line at all"),
             std::string("a  b  c  d"),
         }) {
        // The fallback role differs from the "app" written in several of the lines, so the
        // subsystem check shows that the argument decides, not the text.
        const auto entry = DiagnosticLog::parse(line, DiagnosticSubsystem::extensionFilter);
        EXPECT_EQ(entry.date, distantPast) << line;
        EXPECT_EQ(entry.level, DiagnosticLevel::info) << line;
        EXPECT_EQ(entry.subsystem, DiagnosticSubsystem::extensionFilter) << line;
        EXPECT_EQ(entry.event, "") << line;
        EXPECT_EQ(entry.message, line);
        EXPECT_EQ(entry.raw, line);
    }
}

// Each parse draws a fresh random id, so equality must leave the id out, and the hash must do the
// same or the set would keep both entries.
TEST(DiagnosticLineParse, TheSameLineTwiceIsEqualButDistinct) {
    const auto line = DiagnosticLog::format(sample, DiagnosticLevel::info, DiagnosticSubsystem::app,
                                            DiagnosticEvent::launch, "App launched");
    const auto first = DiagnosticLog::parse(line, DiagnosticSubsystem::app);
    const auto second = DiagnosticLog::parse(line, DiagnosticSubsystem::app);

    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::hash<DiagnosticEntry>{}(first), std::hash<DiagnosticEntry>{}(second));
    EXPECT_EQ(std::unordered_set<DiagnosticEntry>({first, second}).size(), 1u);
}

}  // namespace
}  // namespace brackenfold::shared
