/*
 * Sends one request through a Qt network manager and turns the finished reply into an HttpOutcome
 * that is either an HTTP answer or a one-sentence transport failure. send starts the transfer and
 * connects three watchers that share one Received: the announced length, each chunk of bytes as it
 * arrives, and the end of the reply. Either a size check can set tooLarge and abort the transfer.
 * The end handler reads any last bytes and then asks outcome which kind of result the reply makes.
 */
#include "HttpExchange.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <memory>

namespace HttpExchange {
namespace {

// The body as read so far, and whether reading stopped at the cap.
struct Received {
    QByteArray body;
    bool tooLarge = false;
};

// The order of the checks decides the outcome: first the cap, then a usable HTTP status, and only
// then Qt's error code.
HttpOutcome outcome(QNetworkReply* reply, const Received& received)
{
    HttpOutcome result;
    // This is checked first because the abort that enforces the cap also reports
    // OperationCanceledError, which would otherwise read as a time-out.
    if (received.tooLarge) {
        result.tooLarge = true;
        result.transportError = QString::fromLatin1(tooLargeText);
        return result;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Any status counts as an answer, so a 404 still carries its body; a redirect loop keeps its
    // last redirect's status but is still reported as a failure.
    if (status.isValid() && reply->error() != QNetworkReply::TooManyRedirectsError) {
        result.status = status.toInt();
        result.body = received.body;
        return result;
    }
    switch (reply->error()) {
    case QNetworkReply::OperationCanceledError: // what a transfer time-out reports
    case QNetworkReply::TimeoutError:
        result.transportError = QString::fromLatin1(timedOut);
        break;
    case QNetworkReply::TooManyRedirectsError:
        result.transportError = QString::fromLatin1(tooManyRedirects);
        break;
    default:
        result.transportError = reply->errorString();
    }
    // Used when Qt's own error text is empty, so a failure is never a blank sentence.
    if (result.transportError.isEmpty())
        result.transportError = QStringLiteral("The server could not be reached.");
    return result;
}

// Any method other than GET or POST goes out as a custom verb that carries `body`.
QNetworkReply* start(QNetworkAccessManager& manager, const QNetworkRequest& request,
                     const QByteArray& method, const QByteArray& body)
{
    if (method == "GET")
        return manager.get(request);
    if (method == "POST")
        return manager.post(request, body);
    return manager.sendCustomRequest(request, method, body);
}

// Takes what has arrived; past the cap the transfer ends and nothing more is kept.
void take(QNetworkReply* reply, Received& received, qint64 limit)
{
    if (received.tooLarge)
        return;
    // Example: with a 4 MiB cap and 3 MiB already kept, room is 1 MiB, so 2 MiB waiting ends the
    // transfer.
    const qint64 room = limit - received.body.size();
    if (reply->bytesAvailable() > room) {
        received.tooLarge = true;
        // The partial body is dropped so that no caller can take a truncated reply for a whole
        // one.
        received.body.clear();
        reply->abort();
        return;
    }
    received.body.append(reply->readAll());
}

} // namespace

void send(QNetworkAccessManager& manager, const QNetworkRequest& request, const QByteArray& method,
          const QByteArray& body, qint64 limit, QObject* context,
          std::function<void(const HttpOutcome&)> handler)
{
    QNetworkReply* reply = start(manager, request, method, body);
    // Shared because three lambdas each keep it, and they can outlive this call.
    auto received = std::make_shared<Received>();
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, received, limit] {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        // A Content-Length above the cap stops the transfer before any body bytes are read.
        if (!received->tooLarge && announced.isValid() && announced.toLongLong() > limit) {
            received->tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [reply, received, limit] { take(reply, *received, limit); });
    // deleteLater only defers deletion to the event loop, so the handler connected next can still
    // read the reply.
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    QObject::connect(reply, &QNetworkReply::finished, context,
                     [reply, received, limit, handler = std::move(handler)] {
                         // A reply closed by an abort is not read again; otherwise this takes
                         // bytes that came in after the last readyRead.
                         if (reply->isOpen())
                             take(reply, *received, limit);
                         handler(outcome(reply, *received));
                     });
}

} // namespace HttpExchange
