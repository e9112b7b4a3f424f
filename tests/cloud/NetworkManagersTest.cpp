#include "CloudTestSupport.h"
#include "TestSupport.h"
#include "cloud/APIKeyConnection.h"
#include "cloud/CloudEndpoints.h"
#include "cloud/HttpExchange.h"
#include "cloud/ServiceClient.h"

#include <QFile>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTest>

namespace {

// An HTTPS server on 127.0.0.1 that keeps its connections open: every request under "/stall" waits
// for ever, every other one gets `{"data":[]}`.
class LoopbackHttpsServer {
public:
    LoopbackHttpsServer()
    {
        QFile pem(TestSupport::testFile(u"data/loopback-tls.pem"_qs));
        EXPECT_TRUE(pem.open(QIODevice::ReadOnly));
        const QByteArray bytes = pem.readAll();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(QSslCertificate(bytes));
        configuration.setPrivateKey(QSslKey(bytes, QSsl::Rsa));
        m_server.setSslConfiguration(configuration);
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QIODevice::readyRead, socket, [socket] {
                    if (!socket->readAll().startsWith("GET /stall"))
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                      "Content-Length: 11\r\n\r\n{\"data\":[]}");
                });
        });
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
    }

    QUrl url(const QString& path) const
    {
        return QUrl(u"https://127.0.0.1:%1%2"_qs.arg(m_server.serverPort()).arg(path));
    }

private:
    QSslServer m_server;
};

// Run alone, in a process of its own: HTTPS connections of the shared service client and of a key
// check still open when the application ends. The test's certificate is not checked; only the
// connections count.
TEST(NetworkManagersAtQuit, Child)
{
    if (qgetenv("TOLVANE_HTTPS_AT_QUIT") != "1")
        GTEST_SKIP() << "runs in a process of its own";
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.setPeerVerifyMode(QSslSocket::VerifyNone);
    QSslConfiguration::setDefaultConfiguration(trusting);
    LoopbackHttpsServer server;

    std::optional<HttpOutcome> outcome;
    QObject context;
    HttpExchange::send(*ServiceClient::shared().manager(), QNetworkRequest(server.url(u"/"_qs)),
                       "GET", {}, HttpExchange::jsonLimit, &context,
                       [&](const HttpOutcome& answer) { outcome = answer; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000));
    ASSERT_EQ(outcome->status, 200) << outcome->transportError.toStdString();

    // A check under way when the application ends.
    CloudEndpoints::setXaiApi(server.url(u"/stall"_qs));
    auto* connection = new APIKeyConnection;
    connection->connect(u"xai-"_qs + QString(40, u'Q'));
    QTest::qWait(300);
    EXPECT_TRUE(connection->busy());
    delete connection;
}

// The network managers end before the application object, so an application that has talked
// HTTPS ends without Qt's complaint about tearing connections down too late.
TEST(NetworkManagers, EndBeforeTheApplication)
{
    const TestSupport::ChildRun run = TestSupport::runAlone(
        u"NetworkManagersAtQuit.Child"_qs, u"TOLVANE_HTTPS_AT_QUIT"_qs);
    ASSERT_TRUE(run.passed()) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(u"QObject::connect"_qs)) << run.output.toStdString();
}

} // namespace
