#include "app/settings/diagnostics/diagnostics_export.hpp"

#include <QDateTime>

#include <cerrno>
#include <cstring>

#include "app/services/diagnostics/app_diagnostics.hpp"
#include "platform/paths/directory.hpp"

namespace brackenfold::app {

std::string diagnosticsExportText(nerit::flow::Instant now, std::string_view sourceFolder,
                                  const std::vector<shared::DiagnosticEntry>& oldestFirst) {
    std::string text = "Brackenfold diagnostics export\nExported " + DiagStamp::text(now) + "\nSource: ";
    text.append(sourceFolder);
    text.append("\n\n");
    if (oldestFirst.empty()) return text + "\n";
    for (const auto& entry : oldestFirst) {
        text.append(entry.raw);
        text.push_back('\n');
    }
    return text;
}

std::string suggestedExportName(nerit::flow::Instant now) {
    const auto local = QDateTime::fromMSecsSinceEpoch(nerit::flow::to_unix_ms(now));
    return "brackenfold-diagnostics-" + local.toString(QStringLiteral("yyyy-MM-dd-HHmm")).toStdString() + ".log";
}

std::optional<std::string> writeDiagnosticsExport(const std::filesystem::path& file, std::string_view text) {
    // It names the programs on this computer and where they were kept from
    // going: readable by its owner only, like a mail they have not sent yet.
    constexpr mode_t ownerOnly = 0600;
    const auto failure = [] { return std::string(errno != 0 ? std::strerror(errno) : "the file could not be written"); };
    errno = 0;
    const auto directory = platform::paths::Directory::open(file.parent_path());
    if (!directory) return failure();
    // A fresh file renamed over the name: an earlier export open to others is
    // replaced, never written through, and a failed write leaves it whole.
    if (!directory->replace(file.filename().string(), text, ownerOnly,
                            platform::paths::Durability::flushedBeforeRename)) {
        return failure();
    }
    return std::nullopt;
}

}  // namespace brackenfold::app
