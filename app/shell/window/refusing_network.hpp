#pragma once

// The QML engine's network access, refused: the app shows only what it
// carries and what the local files say, and the consent screen promises
// that nothing leaves the machine. Every request that is not a local file
// or resource fails at once without a connection being made.

#include <QQmlNetworkAccessManagerFactory>

namespace brackenfold::app {

class RefusingNetworkFactory final : public QQmlNetworkAccessManagerFactory {
public:
    QNetworkAccessManager* create(QObject* parent) override;
};

}  // namespace brackenfold::app
