/*
 * Measures how much memory an update download takes, against a loopback HTTP server running on a
 * thread of its own. Two runs are made: one body never ends, and one matches the announced size.
 * download builds the Server on the worker thread by a blocking invoke, points an UpdateFetcher at
 * its port, spins an event loop until the fetcher reports failure or completion, reports the peak
 * resident size, and then deletes the Server back on its thread. Server answers the first complete
 * request head and then keeps a bounded amount of body queued.
 */
#include "Bench.h"

#include "updates/HeldEntry.h"
#include "updates/UpdateFetcher.h"

#include <QEventLoop>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

namespace {

// 2^30 bytes, 1 GiB: the length every item announces.
constexpr qint64 announced = qint64(1) << 30;

// Serves one body as fast as the client takes it, from a thread of its own: `length` bytes with
// a Content-Length, or without one and without end.
class Server : public QObject {
public:
    explicit Server(qint64 length) : m_length(length)
    {
        // No port is given, so the system picks a free one; port() reports it.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            // The socket is the context, so both connections end with it.
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            // Each time written data drains, fill tops the queue up again, which keeps the body
            // flowing as fast as the client reads.
            connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { fill(socket); });
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    void answer(QTcpSocket* socket)
    {
        // m_sent is -1 until the first complete request head is answered; later reads are ignored.
        if (!socket->readAll().contains("\r\n\r\n") || m_sent >= 0)
            return;
        QByteArray head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
        // A negative length omits Content-Length, and with Connection: close the body has no end.
        if (m_length >= 0)
            head += "Content-Length: " + QByteArray::number(m_length) + "\r\n";
        socket->write(head + "\r\n");
        m_sent = 0;
        fill(socket);
    }
    void fill(QTcpSocket* socket)
    {
        static const QByteArray block(1 << 20, 'a');
        // Queues 1 MiB blocks while fewer than 4 MiB are pending, so the server's own buffer stays
        // a few MiB. From an empty queue, four blocks are written.
        while (socket->state() == QAbstractSocket::ConnectedState &&
               socket->bytesToWrite() < (4 << 20)) {
            if (m_length >= 0 && m_sent >= m_length) {
                socket->disconnectFromHost();
                return;
            }
            // The last block is cut to the remainder; 1 GiB is exactly 1024 full blocks.
            const qint64 size =
                m_length >= 0 ? std::min<qint64>(block.size(), m_length - m_sent) : block.size();
            socket->write(block.constData(), size);
            m_sent += size;
        }
    }

    QTcpServer m_server;
    qint64 m_length;
    // -1 until answered, then the count of body bytes written.
    qint64 m_sent = -1;
};

// One download of `announced` bytes from a server sending `length` (negative: no end).
void download(const char* what, qint64 length)
{
    // Without a proxy, the request goes straight to 127.0.0.1.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    // Made, served and deleted on its own thread.
    QThread thread;
    QObject context;
    // The lambda runs on the worker thread, so the Server and its sockets belong to it. The
    // blocking invoke makes server set before port() is read.
    context.moveToThread(&thread);
    thread.start();
    Server* server = nullptr;
    QMetaObject::invokeMethod(
        &context, [&] { server = new Server(length); }, Qt::BlockingQueuedConnection);

    QTemporaryDir folder;
    UpdateFetcher::Options options;
    // Lets the fetcher accept the plain-http loopback URL.
    options.allowLoopbackHttp = true;
    UpdateFetcher fetcher(options);
    AppcastItem item;
    item.url = QUrl(QStringLiteral("http://127.0.0.1:%1/archive.tar.gz").arg(server->port()));
    // Both runs announce 1 GiB; only the honest server sends exactly that.
    item.length = announced;
    QString outcome;
    QEventLoop loop;
    QObject::connect(&fetcher, &UpdateFetcher::failed, &loop, [&](const QString& message) {
        outcome = message;
        loop.quit();
    });
    QObject::connect(&fetcher, &UpdateFetcher::downloadFinished, &loop, [&] {
        outcome = QStringLiteral("finished");
        // The finished file is taken from the fetcher and discarded.
        fetcher.takeDownload().discard();
        loop.quit();
    });
    // Reading the peak before resetting keeps the earlier figure for the report.
    const double before = peakResidentMiB();
    resetPeakResident();
    fetcher.download(item, HeldEntry::createFile(folder.filePath(QStringLiteral("download"))));
    loop.exec();
    report(QStringLiteral("%1, 1 GiB announced: “%2”, peak resident %3 MiB (%4 MiB before)")
               .arg(QString::fromLatin1(what), outcome, QString::number(peakResidentMiB(), 'f', 0),
                    QString::number(before, 'f', 0)));
    // Deleted on its own thread, blocking, before the thread stops.
    QMetaObject::invokeMethod(
        &context, [server] { delete server; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

void updateDownload()
{
    // The endless body first, then the honest one.
    download("endless body", -1);
    download("honest body", announced);
}

const BenchRegistration registration("update download", updateDownload);

} // namespace
