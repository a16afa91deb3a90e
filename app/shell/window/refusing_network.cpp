/*
 * Gives the QML engine access managers that pass file and resource requests through and swap any
 * other request for one that must fail, so the caller still gets an ordinary reply with an error.
 */
#include "app/shell/window/refusing_network.hpp"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace brackenfold::app {

namespace {

class RefusingAccessManager final : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override {
        // QUrl keeps schemes in lower case, so an exact comparison is enough.
        const QString scheme = request.url().scheme();
        // An allow list: a URL with no scheme is refused as well.
        if (scheme == QLatin1String("file") || scheme == QLatin1String("qrc")) {
            return QNetworkAccessManager::createRequest(operation, request, outgoingData);
        }
        // A scheme no backend serves: the reply fails with ProtocolUnknownError
        // before any socket is opened.
        return QNetworkAccessManager::createRequest(operation, QNetworkRequest(QUrl(QStringLiteral("refused:"))),
                                                    outgoingData);
    }
};

}  // namespace

// The parent owns the manager; with a null parent the caller has to delete it.
QNetworkAccessManager* RefusingNetworkFactory::create(QObject* parent) {
    return new RefusingAccessManager(parent);
}

}  // namespace brackenfold::app
