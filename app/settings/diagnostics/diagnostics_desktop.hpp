#pragma once

// What the diagnostics pane asks of the user's desktop: a place to save the
// export, and the log files shown in the file manager. Behind an interface so
// that tests record the requests instead of opening anything.
//
// Called on the main thread only.

#include <QStringList>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brackenfold::app {

class DiagnosticsDesktop {
public:
    virtual ~DiagnosticsDesktop() = default;

    // Asks where to save the export, offering `suggestedName` in the user's
    // documents folder and showing `message` above the choice; absent when
    // the user cancels. Modal.
    virtual std::optional<std::filesystem::path> chooseExportFile(const std::string& suggestedName,
                                                                  const std::string& message) = 0;
    // Shows the files selected in the desktop's file manager, else opens
    // their folder; `done` learns, on the main thread, whether either
    // worked. `files` is not empty.
    virtual void showFiles(const std::vector<std::filesystem::path>& files, std::function<void(bool shown)> done) = 0;
    // Opens the folder in the desktop's file manager; `done` learns, on the
    // main thread, whether anything opened it.
    virtual void openFolder(const std::filesystem::path& folder, std::function<void(bool opened)> done) = 0;
};

// How the running desktop is reached, so tests can stand in for the bus.
struct FileManagerCalls {
    // Calls ShowItems of org.freedesktop.FileManager1 with `uris`; `answered`
    // gets whether a file manager replied without an error.
    std::function<void(const QStringList& uris, std::function<void(bool answered)> answered)> showItems;
    // Opens a folder's URL with the desktop's default handler; `opened`
    // gets whether a program took it.
    std::function<void(const QUrl& folder, std::function<void(bool opened)> opened)> openUrl;
};

// The file manager over org.freedesktop.FileManager1 on the session bus,
// waiting for its answer and falling back to opening the folder with the
// desktop's opener; a save dialog of the toolkit.
std::shared_ptr<DiagnosticsDesktop> systemDiagnosticsDesktop();
std::shared_ptr<DiagnosticsDesktop> diagnosticsDesktopWith(FileManagerCalls calls);

// Hands `url` to xdg-open, the desktop's opener, and tells `opened` whether a
// program took it: the opener ended with 0, or still runs the program it
// started after a few seconds. Ending otherwise (3: no program for it) or
// missing, it did not.
void openWithDesktopOpener(const QUrl& url, std::function<void(bool opened)> opened);

}  // namespace brackenfold::app
