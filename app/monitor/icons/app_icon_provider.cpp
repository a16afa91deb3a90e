#include "app/monitor/icons/app_icon_provider.hpp"

#include <QQmlEngine>
#include <QUrl>

#include <mutex>

namespace brackenfold::app {

QString appIconSource(const QString& identity) {
    if (identity.isEmpty()) return {};
    return QStringLiteral("image://%1/%2")
        .arg(QLatin1String(appIconProviderId), QString::fromLatin1(QUrl::toPercentEncoding(identity)));
}

QString identityOfImageId(const QString& id) {
    // QUrl prints a URL with some escapes undone and "%25" kept, so undoing
    // the rest gives back the identity exactly.
    return QUrl::fromPercentEncoding(id.toUtf8());
}

QQuickImageResponse* AppIconProvider::requestImageResponse(const QString& id, const QSize& requestedSize) {
    return new AppIconResponse(resolver_, identityOfImageId(id), requestedSize);
}

struct AppIconResponse::Link {
    std::mutex mutex;
    // Cleared by the response as it goes, under `mutex`.
    AppIconResponse* response = nullptr;
};

AppIconResponse::AppIconResponse(AppIconResolver& resolver, const QString& identity, QSize requestedSize)
    : link_(std::make_shared<Link>()), requestedSize_(requestedSize) {
    link_->response = this;
    resolver.icon(identity.toStdString(), [link = link_](const AppIconAnswer& answer) {
        const std::lock_guard lock(link->mutex);
        if (link->response == nullptr) return;
        // Queued even when the answer is at hand: the engine connects to
        // `finished` only after this constructor returns. An event for a
        // response deleted meanwhile is discarded with it.
        QMetaObject::invokeMethod(
            link->response, [response = link->response, answer] { response->deliver(answer); },
            Qt::QueuedConnection);
    });
}

AppIconResponse::~AppIconResponse() {
    const std::lock_guard lock(link_->mutex);
    link_->response = nullptr;
}

void AppIconResponse::deliver(const AppIconAnswer& answer) {
    if (cancelled_) {
        error_ = QStringLiteral("cancelled");
    } else if (!answer) {
        // No icon is an answer, not a failure: an empty image, which the mark
        // shows as its tile. An error would be printed for every such row.
        image_ = QImage();
    } else if (requestedSize_.isValid() && !requestedSize_.isEmpty()) {
        image_ = answer->scaled(requestedSize_, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } else {
        image_ = *answer;
    }
    emit finished();
}

QQuickTextureFactory* AppIconResponse::textureFactory() const {
    return QQuickTextureFactory::textureFactoryForImage(image_);
}

QString AppIconResponse::errorString() const { return error_; }

void AppIconResponse::cancel() { cancelled_ = true; }

void installAppIconProvider(QQmlEngine& engine, AppIconResolver& resolver) {
    engine.addImageProvider(QLatin1String(appIconProviderId), new AppIconProvider(resolver));
}

}  // namespace brackenfold::app
