#pragma once

// For tests: log files of both roles written straight into a temporary
// shared directory, and a desktop that records what it was asked.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/settings/diagnostics/diagnostics_desktop.hpp"
#include "shared/diagnostic_log.hpp"
#include "shared/test_support.hpp"

namespace brackenfold::app::testing {

// One line as the log writes it, `seconds` after 2025-03-14T08:26:53Z.
inline std::string logLine(int seconds, shared::DiagnosticLevel level, shared::DiagnosticSubsystem role,
                           std::string_view message) {
    const shared::DiagnosticDate date{std::chrono::milliseconds(1'741'940'813'000LL + seconds * 1000LL)};
    return shared::DiagnosticLog::format(date, level, role, shared::DiagnosticEvent::filter, message) + "\n";
}

// Index into DiagnosticLog::allPaths: app current, app rolled, extension current, extension rolled.
enum class LogFile { appCurrent = 0, appRolled = 1, extensionCurrent = 2, extensionRolled = 3 };

inline std::filesystem::path logPath(const platform::paths::SharedLocation& location, LogFile file) {
    return shared::DiagnosticLog::allPaths(location)[static_cast<std::size_t>(file)];
}

class FakeDesktop final : public DiagnosticsDesktop {
public:
    std::optional<std::filesystem::path> chooseExportFile(const std::string& suggestedName,
                                                          const std::string& message) override {
        offeredNames.push_back(suggestedName);
        messages.push_back(message);
        return chosen;
    }
    void showFiles(const std::vector<std::filesystem::path>& files, std::function<void(bool)> done) override {
        shown.push_back(files);
        done(canShow);
    }
    void openFolder(const std::filesystem::path& folder, std::function<void(bool)> done) override {
        opened.push_back(folder);
        done(canShow);
    }

    std::optional<std::filesystem::path> chosen;
    // Whether the file manager (or the folder fallback) works.
    bool canShow = true;
    std::vector<std::string> offeredNames;
    std::vector<std::string> messages;
    std::vector<std::vector<std::filesystem::path>> shown;
    std::vector<std::filesystem::path> opened;
};

}  // namespace brackenfold::app::testing
