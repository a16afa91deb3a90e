#pragma once

// The export of the diagnostics log: a short header, then every line of
// both logs, oldest first. The file names programs and the places they were
// kept from, so only its owner may read it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/flow/clock.hpp"
#include "shared/diagnostic_vocabulary.hpp"

namespace brackenfold::app {

// "Brackenfold diagnostics export", "Exported <UTC time>", "Source: <folder>",
// an empty line, then one raw line each, every line ended by a line feed.
// Without log lines the text ends in three line feeds, as it always has.
std::string diagnosticsExportText(nerit::flow::Instant now, std::string_view sourceFolder,
                                  const std::vector<shared::DiagnosticEntry>& oldestFirst);

// What the save dialog says above the choice: where the copy goes, and that
// it names the user's programs and their destinations.
inline constexpr std::string_view exportDialogMessage =
    "Save a copy of the diagnostics log. Brackenfold does not send it anywhere.\n\n"
    "This file names the applications on this computer and the destinations they were blocked from reaching. "
    "Read it before sending it to anyone, and send it by email rather than attaching it to a public issue.";

// "brackenfold-diagnostics-2025-03-04-0915.log", in local time.
std::string suggestedExportName(nerit::flow::Instant now);

// Replaces `file` atomically; absent on success, else the reason.
std::optional<std::string> writeDiagnosticsExport(const std::filesystem::path& file, std::string_view text);

}  // namespace brackenfold::app
