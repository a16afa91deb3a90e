#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QStandardPaths>

#include "app/settings/diagnostics/diagnostics_desktop.hpp"

namespace brackenfold::app {

namespace {

QString qtPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// A file manager that is slow to start still answers well within this.
constexpr int showItemsTimeoutMs = 10'000;

void callShowItems(const QStringList& uris, std::function<void(bool)> answered) {
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                               QStringLiteral("/org/freedesktop/FileManager1"),
                                               QStringLiteral("org.freedesktop.FileManager1"),
                                               QStringLiteral("ShowItems"));
    call << uris << QString();
    // Sending succeeds whether or not anything owns the name: only the
    // answer tells whether a file manager showed the files.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, showItemsTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [answered = std::move(answered)](QDBusPendingCallWatcher* finished) {
                         answered(!finished->isError());
                         finished->deleteLater();
                     });
}

class SystemDiagnosticsDesktop final : public DiagnosticsDesktop {
public:
    explicit SystemDiagnosticsDesktop(FileManagerCalls calls) : calls_(std::move(calls)) {}

    std::optional<std::filesystem::path> chooseExportFile(const std::string& suggestedName,
                                                          const std::string& message) override {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QFileDialog dialog(nullptr, QStringLiteral("Export diagnostics log"),
                           QDir(folder).filePath(QString::fromStdString(suggestedName)),
                           QStringLiteral("Text files (*.log *.txt)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The toolkit's own dialog, so the message can stand in it.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            auto* label = new QLabel(QString::fromStdString(message), &dialog);
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return std::filesystem::path(dialog.selectedFiles().front().toStdString());
    }

    void showFiles(const std::vector<std::filesystem::path>& files, std::function<void(bool)> done) override {
        QStringList uris;
        for (const auto& file : files) uris << QUrl::fromLocalFile(qtPath(file)).toString();
        const std::filesystem::path folder = files.empty() ? std::filesystem::path() : files.front().parent_path();
        calls_.showItems(uris, [openUrl = calls_.openUrl, folder, done = std::move(done)](bool answered) {
            if (answered) return done(true);
            // Without a file manager on the bus the folder may still open.
            done(!folder.empty() && openUrl(QUrl::fromLocalFile(qtPath(folder))));
        });
    }

    bool openFolder(const std::filesystem::path& folder) override {
        return calls_.openUrl(QUrl::fromLocalFile(qtPath(folder)));
    }

private:
    FileManagerCalls calls_;
};

}  // namespace

std::shared_ptr<DiagnosticsDesktop> diagnosticsDesktopWith(FileManagerCalls calls) {
    return std::make_shared<SystemDiagnosticsDesktop>(std::move(calls));
}

std::shared_ptr<DiagnosticsDesktop> systemDiagnosticsDesktop() {
    return diagnosticsDesktopWith({.showItems = callShowItems,
                                   .openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); }});
}

}  // namespace brackenfold::app
