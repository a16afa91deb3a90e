#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <memory>
#include <utility>

#include "app/settings/diagnostics/diagnostics_desktop.hpp"

namespace brackenfold::app {

namespace {

QString qtPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// A file manager that is slow to start still answers well within this.
constexpr int showItemsTimeoutMs = 10'000;
// An opener that fails says so at once; one still running this long has
// started the file manager in the foreground and waits for it to close.
constexpr int openerRunsOnMs = 5'000;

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
            if (folder.empty()) return done(false);
            openUrl(QUrl::fromLocalFile(qtPath(folder)), done);
        });
    }

    void openFolder(const std::filesystem::path& folder, std::function<void(bool)> done) override {
        calls_.openUrl(QUrl::fromLocalFile(qtPath(folder)), std::move(done));
    }

private:
    FileManagerCalls calls_;
};

}  // namespace

std::shared_ptr<DiagnosticsDesktop> diagnosticsDesktopWith(FileManagerCalls calls) {
    return std::make_shared<SystemDiagnosticsDesktop>(std::move(calls));
}

std::shared_ptr<DiagnosticsDesktop> systemDiagnosticsDesktop() {
    return diagnosticsDesktopWith({.showItems = callShowItems, .openUrl = openWithDesktopOpener});
}

void openWithDesktopOpener(const QUrl& url, std::function<void(bool)> opened) {
    // Told once; the opener itself lives until it ends, also when it runs
    // the file manager in the foreground past the wait.
    auto tell = std::make_shared<std::function<void(bool)>>(std::move(opened));
    const auto answer = [tell](bool result) {
        if (!*tell) return;
        const auto told = std::exchange(*tell, nullptr);
        told(result);
    };
    auto* opener = new QProcess();
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({url.toString()});
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(opener, &QProcess::finished, opener, [opener, answer](int code, QProcess::ExitStatus status) {
        answer(status == QProcess::NormalExit && code == 0);
        opener->deleteLater();
    });
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, answer](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        answer(false);
        opener->deleteLater();
    });
    QTimer::singleShot(openerRunsOnMs, opener, [answer] { answer(true); });
    opener->start();
}

}  // namespace brackenfold::app
