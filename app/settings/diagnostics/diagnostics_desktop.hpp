#pragma once

// What the diagnostics pane asks of the user's desktop: a place to save the
// export, and the log files shown in the file manager. Behind an interface so
// that tests record the requests instead of opening anything.
//
// Called on the main thread only.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brackenfold::app {

class DiagnosticsDesktop {
public:
    virtual ~DiagnosticsDesktop() = default;

    // Asks where to save the export, offering `suggestedName` in the user's
    // documents folder; absent when the user cancels. Modal.
    virtual std::optional<std::filesystem::path> chooseExportFile(const std::string& suggestedName) = 0;
    // Shows the files selected in the desktop's file manager.
    virtual void showFiles(const std::vector<std::filesystem::path>& files) = 0;
    // Opens the folder in the desktop's file manager.
    virtual void openFolder(const std::filesystem::path& folder) = 0;
};

// The running desktop: the file manager over org.freedesktop.FileManager1 on
// the session bus, falling back to opening the folder as a URL; a save dialog
// of the toolkit.
std::shared_ptr<DiagnosticsDesktop> systemDiagnosticsDesktop();

}  // namespace brackenfold::app
