#include "app/monitor/icons/app_icon_resolver.hpp"

#include <QBuffer>
#include <QIcon>
#include <QImageReader>
#include <QPainter>

#include <map>
#include <mutex>

#include "app/services/live/known_program_names.hpp"
#include "platform/bundle/bundle_info.hpp"
#include "platform/workspace/data_directories.hpp"
#include "platform/workspace/linux_workspace.hpp"

namespace brackenfold::app {
namespace {

// Marks are drawn up to 64 points square on displays of scale 2.
constexpr int iconPixels = 128;
// The generic icon is recognised at this size, so the comparison costs the
// same whatever the icon's own resolution.
constexpr int fingerprintSide = 32;
// Application icons are kilobytes; a theme's largest PNGs stay well under this.
constexpr std::size_t iconFileLimit = 16u << 20;

}  // namespace

struct AppIconResolver::State {
    std::shared_ptr<const platform::workspace::Workspace> workspace;
    std::shared_ptr<platform::dispatch::Queue> queue;

    // Guards `cache` only: never held during a lookup or while drawing.
    mutable std::mutex mutex;
    std::map<std::string, AppIconAnswer, std::less<>> cache;

    // Made on first use and only on `queue`, which runs one task at a time.
    std::optional<std::optional<QByteArray>> genericFingerprint;

    std::optional<AppIconAnswer> remembered(const std::string& identity) const {
        const std::lock_guard lock(mutex);
        const auto found = cache.find(identity);
        if (found == cache.end()) return std::nullopt;
        return found->second;
    }

    const std::optional<QByteArray>& generic() {
        if (!genericFingerprint) {
            const auto file = workspace->iconFile(platform::workspace::genericExecutableIconName, iconPixels);
            genericFingerprint = file ? iconFingerprint(loadIconFile(*file), fingerprintSide) : std::nullopt;
        }
        return *genericFingerprint;
    }

    // An icon that cannot be drawn cannot be shown to be generic and is
    // kept; with no generic icon to compare with, none is rejected.
    bool isGenericExecutableIcon(const QImage& image) {
        const auto fingerprint = iconFingerprint(image, fingerprintSide);
        if (!fingerprint) return false;
        const auto& genericIcon = generic();
        return genericIcon && *genericIcon == *fingerprint;
    }

    AppIconAnswer resolve(const std::string& identity) {
        if (identity.empty()) return std::nullopt;
        const auto application = workspace->applicationFor(identity);
        // The entry read for the icon spares the names their own read.
        if (application && !application->name.empty()) {
            KnownProgramNames::shared().rememberDesktopName(identity, application->name);
        }
        if (!application || application->icon.empty()) return std::nullopt;
        const auto file = workspace->iconFile(application->icon, iconPixels);
        if (!file) return std::nullopt;
        QImage image = loadIconFile(*file);
        if (image.isNull() || isGenericExecutableIcon(image)) return std::nullopt;
        return image;
    }
};

AppIconResolver::AppIconResolver(std::shared_ptr<const platform::workspace::Workspace> workspace,
                                 std::shared_ptr<platform::dispatch::Queue> queue)
    : state_(std::make_shared<State>()) {
    state_->workspace = std::move(workspace);
    state_->queue = std::move(queue);
}

AppIconResolver& AppIconResolver::shared() {
    static AppIconResolver resolver(
        std::make_shared<platform::workspace::LinuxWorkspace>(
            platform::workspace::systemWorkspace(QIcon::themeName().toStdString())),
        platform::dispatch::systemDispatcher()->makeSerialQueue(
            queueLabel(platform::bundle::mainBundle().bundleIdentifier())));
    return resolver;
}

std::string AppIconResolver::queueLabel(std::string_view appIdentifier) {
    return std::string(appIdentifier.substr(0, appIdentifier.rfind('.'))) + ".appicon";
}

std::optional<AppIconAnswer> AppIconResolver::cached(const std::string& identity) const {
    return state_->remembered(identity);
}

void AppIconResolver::icon(std::string identity, std::function<void(const AppIconAnswer&)> done) {
    if (const auto answer = state_->remembered(identity)) {
        done(*answer);
        return;
    }
    // A second request for an identity being resolved waits behind the first
    // on the serial queue and then finds its answer remembered.
    state_->queue->async([state = state_, identity = std::move(identity), done = std::move(done)] {
        if (const auto answer = state->remembered(identity)) {
            done(*answer);
            return;
        }
        const AppIconAnswer answer = state->resolve(identity);
        {
            const std::lock_guard lock(state->mutex);
            state->cache.emplace(identity, answer);
        }
        done(answer);
    });
}

std::optional<QByteArray> AppIconResolver::iconFingerprint(const QImage& image, int side) {
    if (image.isNull() || side <= 0) return std::nullopt;
    QImage bitmap(side, side, QImage::Format_RGBA8888);
    if (bitmap.isNull()) return std::nullopt;
    bitmap.fill(Qt::transparent);
    {
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, side, side), image);
    }
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !bitmap.save(&buffer, "PNG")) return std::nullopt;
    return png;
}

QImage AppIconResolver::loadIconFile(const std::filesystem::path& file) {
    const auto bytes = platform::workspace::readRegularFile(file, iconFileLimit);
    if (!bytes) return {};
    QByteArray data(bytes->data(), static_cast<qsizetype>(bytes->size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, QByteArray::fromStdString(file.extension().string()).mid(1));
    reader.setDecideFormatFromContent(true);
    // Vector icons have no size of their own worth keeping, and larger
    // rasters would only fill the memory that keeps every answer: both are
    // drawn as large as a mark is shown.
    const bool vector = reader.format() == "svg" || reader.format() == "svgz";
    QSize size = reader.size();
    if (vector && (!size.isValid() || size.isEmpty())) size = QSize(iconPixels, iconPixels);
    if (vector || size.width() > iconPixels || size.height() > iconPixels)
        reader.setScaledSize(size.scaled(iconPixels, iconPixels, Qt::KeepAspectRatio));
    return reader.read();
}

}  // namespace brackenfold::app
