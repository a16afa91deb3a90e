#pragma once

// Application icons for QML, as images "image://appicon/<identity>" with the
// identity percent-encoded: identities are outside input, and encoded they
// stay one path segment of the URL whatever they hold. Answers come from the
// resolver on its own thread, so the provider is asynchronous; an answer
// that arrives after its request was cancelled (the view moved on to
// another identity) is dropped. An identity without an icon gets an empty
// image, not an error.

#include <QQuickAsyncImageProvider>
#include <QString>

#include <atomic>
#include <memory>

#include "app/monitor/icons/app_icon_resolver.hpp"

class QQmlEngine;

namespace brackenfold::app {

inline constexpr char appIconProviderId[] = "appicon";

// The image source of `identity`'s icon; empty for the empty identity.
QString appIconSource(const QString& identity);
// The identity of the image id the engine hands the provider: what follows
// "image://appicon/", as QUrl prints it.
QString identityOfImageId(const QString& id);

class AppIconProvider final : public QQuickAsyncImageProvider {
public:
    explicit AppIconProvider(AppIconResolver& resolver) : resolver_(resolver) {}

    // QQuickAsyncImageProvider
    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

private:
    AppIconResolver& resolver_;
};

// One answer on its way. It lives on the engine's image thread; the
// resolver answers on its own, so the answer is handed over by an event to
// the response, which the engine may delete first.
class AppIconResponse final : public QQuickImageResponse {
    Q_OBJECT

public:
    AppIconResponse(AppIconResolver& resolver, const QString& identity, QSize requestedSize);
    ~AppIconResponse() override;

    // QQuickImageResponse
    QQuickTextureFactory* textureFactory() const override;
    QString errorString() const override;
    void cancel() override;

private:
    struct Link;
    void deliver(const AppIconAnswer& answer);

    std::shared_ptr<Link> link_;
    QSize requestedSize_;
    std::atomic<bool> cancelled_{false};
    QImage image_;
    QString error_;
};

// Installs the provider for `resolver` in `engine`, once per engine.
void installAppIconProvider(QQmlEngine& engine, AppIconResolver& resolver);

}  // namespace brackenfold::app
