#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include "app/settings/diagnostics/diagnostics_desktop.hpp"

namespace brackenfold::app {

namespace {

QString qtPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

class SystemDiagnosticsDesktop final : public DiagnosticsDesktop {
public:
    std::optional<std::filesystem::path> chooseExportFile(const std::string& suggestedName) override {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString chosen = QFileDialog::getSaveFileName(
            nullptr, QStringLiteral("Export diagnostics log"),
            QDir(folder).filePath(QString::fromStdString(suggestedName)), QStringLiteral("Text files (*.log *.txt)"));
        if (chosen.isEmpty()) return std::nullopt;
        return std::filesystem::path(chosen.toStdString());
    }

    void showFiles(const std::vector<std::filesystem::path>& files) override {
        QStringList uris;
        for (const auto& file : files) uris << QUrl::fromLocalFile(qtPath(file)).toString();
        auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                   QStringLiteral("/org/freedesktop/FileManager1"),
                                                   QStringLiteral("org.freedesktop.FileManager1"),
                                                   QStringLiteral("ShowItems"));
        call << uris << QString();
        // Without a file manager on the session bus the folder still opens.
        if (!QDBusConnection::sessionBus().send(call) && !files.empty()) openFolder(files.front().parent_path());
    }

    void openFolder(const std::filesystem::path& folder) override {
        QDesktopServices::openUrl(QUrl::fromLocalFile(qtPath(folder)));
    }
};

}  // namespace

std::shared_ptr<DiagnosticsDesktop> systemDiagnosticsDesktop() { return std::make_shared<SystemDiagnosticsDesktop>(); }

}  // namespace brackenfold::app
