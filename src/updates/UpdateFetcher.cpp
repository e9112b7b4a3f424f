/*
 * Fetches the update feed into memory and an archive into a held file, one transfer at a time.
 * get() starts each request with a bounded read buffer and arms two clocks: checkRate fails a
 * transfer that brings too little in a window, and the single-shot deadline fails one that runs
 * too long. The data handlers drain every chunk, skip the bodies of non-200 answers and enforce
 * the size limits. Every failure goes through failTransfer, which cancels before emitting failed.
 */
#include "UpdateFetcher.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// onFeedData refuses any chunk that would take the feed past this.
constexpr qint64 maxFeedBytes = 4 * 1024 * 1024;
// What Qt may hold of a reply before it is read: without a bound, its network thread reads
// ahead of the GUI thread for as long as the server sends, a gigabyte and more.
constexpr qint64 readBufferBytes = 1024 * 1024;

QString unreachable(const QString& detail)
{
    return QStringLiteral("The update server could not be reached: %1").arg(detail);
}

QString tooSlow()
{
    return QStringLiteral("The update server is sending too slowly. Try again later.");
}

} // namespace

UpdateFetcher::UpdateFetcher(Options options, QObject* parent)
    : QObject(parent), m_options(options), m_network(new QNetworkAccessManager(this))
{
    m_rateWindow.setInterval(m_options.rateWindowMs);
    connect(&m_rateWindow, &QTimer::timeout, this, &UpdateFetcher::checkRate);
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(m_options.deadlineMs);
    connect(&m_deadline, &QTimer::timeout, this, [this] { failTransfer(tooSlow()); });
}

UpdateFetcher::~UpdateFetcher()
{
    cancel();
}

bool UpdateFetcher::isAllowed(const QUrl& url) const
{
    if (url.scheme() == u"https" && !url.host().isEmpty())
        return true;
    return m_options.allowLoopbackHttp && url.scheme() == u"http" && url.host() == u"127.0.0.1";
}

QNetworkReply* UpdateFetcher::get(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(m_options.transferTimeoutMs);
    // The default redirect policy never follows HTTPS down to HTTP.
    m_reply = m_network->get(request);
    m_reply->setReadBufferSize(readBufferBytes);
    // Both counters restart, so the first window measures only this reply.
    m_received = m_receivedBefore = 0;
    connect(m_reply, &QNetworkReply::downloadProgress, this,
            [this](qint64 received) { m_received = received; });
    m_rateWindow.start();
    m_deadline.start();
    return m_reply;
}

void UpdateFetcher::checkRate()
{
    // std::exchange returns the count at the window's start and stores the current one. With a 512
    // KiB minimum, a window that brings 300 KiB fails.
    if (m_received - std::exchange(m_receivedBefore, m_received) < m_options.minimumBytesPerWindow)
        failTransfer(tooSlow());
}

void UpdateFetcher::stopClocks()
{
    m_rateWindow.stop();
    m_deadline.stop();
}

void UpdateFetcher::cancel()
{
    stopClocks();
    if (m_reply) {
        // Disconnecting before abort keeps the finished signal that abort raises from reaching the
        // finished handlers.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    m_file.reset();
    m_feed.clear();
    if (m_target.isValid())
        m_target.discard();
}

QString UpdateFetcher::failureOf(QNetworkReply* reply) const
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status means the server answered, and only 200 counts as success; 404 gives "answered with
    // status 404". Without a status, the error kind chooses the wording.
    if (status.isValid()) {
        if (status.toInt() == 200)
            return {};
        return QStringLiteral("The update server answered with status %1.")
            .arg(QString::number(status.toInt()));
    }
    if (reply->error() == QNetworkReply::OperationCanceledError ||
        reply->error() == QNetworkReply::TimeoutError)
        return QStringLiteral("The update server did not answer in time.");
    return unreachable(reply->errorString());
}

void UpdateFetcher::fetchFeed(const QUrl& url)
{
    if (!isAllowed(url)) {
        failTransfer(QStringLiteral("The update feed address is not a secure (HTTPS) address."));
        return;
    }
    cancel();
    QNetworkReply* reply = get(url);
    connect(reply, &QNetworkReply::readyRead, this, &UpdateFetcher::onFeedData);
    connect(reply, &QNetworkReply::finished, this, &UpdateFetcher::onFeedFinished);
}

bool UpdateFetcher::isErrorPage() const
{
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && status.toInt() != 200;
}

void UpdateFetcher::onFeedData()
{
    // An error page is not the feed; its status is reported when the reply finishes.
    const QByteArray chunk = m_reply->readAll();
    // The chunk is read even here, so the buffer keeps draining.
    if (isErrorPage())
        return;
    // The check comes before appending, so m_feed never exceeds the cap.
    if (m_feed.size() + chunk.size() > maxFeedBytes)
        return failTransfer(QStringLiteral("The update feed is too large."));
    m_feed += chunk;
}

void UpdateFetcher::onFeedFinished()
{
    if (const QString failure = failureOf(m_reply); !failure.isEmpty())
        return failTransfer(failure);
    // This reads data that came after the last readyRead. If that fails, failTransfer has cleared
    // m_reply.
    onFeedData();
    if (!m_reply)
        return;
    stopClocks();
    m_reply->deleteLater();
    m_reply = nullptr;
    // The exchange hands the feed over and leaves m_feed empty.
    Q_EMIT feedFetched(std::exchange(m_feed, {}));
}

void UpdateFetcher::download(const AppcastItem& item, HeldEntry target)
{
    cancel();
    // The target is taken before the checks, so failTransfer's cancel discards it on any refusal.
    m_target = std::move(target);
    if (!isAllowed(item.url)) {
        failTransfer(QStringLiteral("The update’s address is not a secure (HTTPS) address."));
        return;
    }
    // The announced length is not signed: a release is never near this, a hostile feed may be.
    if (item.length > maxArchiveBytes) {
        failTransfer(QStringLiteral("The update is larger than Tolvane accepts (%1 GiB).")
                         .arg(maxArchiveBytes >> 30));
        return;
    }
    m_file = std::make_unique<QFile>();
    // The descriptor stays with m_target; QFile only writes through it.
    if (!m_file->open(m_target.descriptor(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
        failTransfer(QStringLiteral("The update could not be saved beside the installation."));
        return;
    }
    m_expected = item.length;
    m_written = 0;
    QNetworkReply* reply = get(item.url);
    connect(reply, &QNetworkReply::readyRead, this, &UpdateFetcher::onDownloadData);
    connect(reply, &QNetworkReply::finished, this, &UpdateFetcher::onDownloadFinished);
}

void UpdateFetcher::onDownloadData()
{
    // At most the read buffer, written as it comes; not a byte past the announced length.
    const QByteArray chunk = m_reply->readAll();
    if (isErrorPage())
        return;
    // With 1000 bytes expected and 900 written, a 200-byte chunk fails here.
    if (m_written + chunk.size() > m_expected)
        return failTransfer(QStringLiteral("The downloaded update is larger than announced."));
    if (m_file->write(chunk) != chunk.size())
        return failTransfer(
            QStringLiteral("The update could not be saved beside the installation."));
    m_written += chunk.size();
    Q_EMIT downloadProgressed(m_written, m_expected);
}

void UpdateFetcher::onDownloadFinished()
{
    if (const QString failure = failureOf(m_reply); !failure.isEmpty()) {
        failTransfer(failure);
        return;
    }
    onDownloadData();
    // A failure in onDownloadData has reset m_file through cancel.
    if (!m_file)
        return;
    // Fewer bytes than announced, or a failed flush, fails the download.
    const bool whole = m_written == m_expected && m_file->flush();
    if (!whole) {
        failTransfer(QStringLiteral("The downloaded update is not the announced size."));
        return;
    }
    stopClocks();
    // This closes the QFile while the target stays held for takeDownload.
    m_file.reset();
    m_reply->deleteLater();
    m_reply = nullptr;
    Q_EMIT downloadFinished();
}

void UpdateFetcher::failTransfer(const QString& message)
{
    // cancel runs before the signal, so a slot may start a new transfer without it being cancelled
    // afterwards.
    cancel();
    Q_EMIT failed(message);
}
