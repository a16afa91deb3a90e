#include "app/settings/diagnostics/diagnostics_export.hpp"

#include <gtest/gtest.h>

#include "shared/diagnostic_log.hpp"

namespace brackenfold::app {
namespace {

shared::DiagnosticEntry line(std::string raw) {
    shared::DiagnosticEntry entry;
    entry.raw = std::move(raw);
    return entry;
}

TEST(DiagnosticsExportText, LineFeedsWithAndWithoutLogLines) {
    const auto now = nerit::flow::from_unix_ms(1'741'079'727'000);  // 2025-03-04T09:15:27Z
    const std::string header =
        "Brackenfold diagnostics export\nExported 2025-03-04T09:15:27Z\nSource: /var/lib/brackenfold\n";
    const struct {
        std::vector<shared::DiagnosticEntry> lines;
        std::string text;
    } cases[] = {
        // The empty line after the header, then a line feed where the lines would go.
        {{}, header + "\n\n"},
        {{line("a")}, header + "\na\n"},
        // Oldest first, as given; one line feed after each.
        {{line("a"), line("b")}, header + "\na\nb\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(diagnosticsExportText(now, "/var/lib/brackenfold", c.lines), c.text) << c.lines.size();
    }
}

}  // namespace
}  // namespace brackenfold::app
