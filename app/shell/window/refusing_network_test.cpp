/*
 * Checks the refusal against a real listening socket on the loopback address, so a request that
 * got through would have somewhere to arrive. Each remote scheme must end in ProtocolUnknownError,
 * and the server must be left without a connection.
 */
#include "app/shell/window/refusing_network.hpp"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>

#include <memory>

namespace brackenfold::app {
namespace {

TEST(RefusingNetworkTest, RemoteRequestsFailWithoutAConnection) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    RefusingNetworkFactory factory;
    std::unique_ptr<QNetworkAccessManager> manager(factory.create(nullptr));

    for (const QString& scheme : {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ftp")}) {
        QUrl url;
        url.setScheme(scheme);
        url.setHost(QStringLiteral("127.0.0.1"));
        // The port is set for each scheme; its default port would miss the server.
        url.setPort(server.serverPort());
        url.setPath(QStringLiteral("/tile.png"));
        std::unique_ptr<QNetworkReply> reply(manager->get(QNetworkRequest(url)));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        // A reply that has already finished would not signal again, and the wait would run into
        // its timeout.
        if (!reply->isFinished()) {
            ASSERT_TRUE(finished.wait(5000));
        }
        EXPECT_EQ(reply->error(), QNetworkReply::ProtocolUnknownError) << qPrintable(scheme);
    }
    EXPECT_FALSE(server.hasPendingConnections()) << "nothing reached the listening socket";
}

}  // namespace
}  // namespace brackenfold::app
