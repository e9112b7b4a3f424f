/*
 * Builds JSON requests to the cloud service and hands back either the service's answer or a
 * sentence the user can read. request encodes the fields, sets the timeout and the same-origin
 * redirect rule, and passes the result to send. send first waits for the account token through
 * withToken, which reads the keyring once and queues every caller that asks while that read is in
 * flight. The finished reply then goes through interpret, which maps status 200 to the body and
 * any other status to an error sentence. fetchCatalog skips the token and goes straight to
 * HttpExchange.
 */
#include "ServiceClient.h"

#include "CloudEndpoints.h"
#include "HttpExchange.h"
#include "NetworkManagers.h"
#include "ServiceAccount.h"
#include "TolvaneService.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <utility>

namespace {

// Generation jobs may run for minutes, so only "api/cloud/generate" gets the long transfer
// timeout; every other path gets the default.
constexpr int generateTimeoutMs = 240'000;
constexpr int defaultTimeoutMs = 45'000;
constexpr int catalogTimeoutMs = 60'000;

// The account token must never reach another host.
void stayWithinOrigin(QNetworkRequest& request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
}

} // namespace

ServiceClient::ServiceClient(QUrl base, QNetworkAccessManager* manager)
    : m_base(std::move(base)), m_manager(manager), m_keyringContext(std::make_unique<QObject>())
{
}

ServiceClient::~ServiceClient() = default;

ServiceClient& ServiceClient::shared()
{
    static ServiceClient* instance = nullptr;
    if (!instance) {
        // The manager is parented to the object NetworkManagers deletes at shutdown; its destroyed
        // signal then deletes the client. Setting instance back to null lets a later call build a
        // new client.
        instance = new ServiceClient(TolvaneService::origin(), NetworkManagers::make());
        // The client ends with its manager, when the application ends.
        QObject::connect(instance->manager(), &QObject::destroyed,
                         [] { delete std::exchange(instance, nullptr); });
    }
    return *instance;
}

QUrl ServiceClient::address(const QString& path) const
{
    return CloudEndpoints::join(m_base, path);
}

QNetworkRequest ServiceClient::makeRequest(const QString& path) const
{
    QNetworkRequest request(address(path));
    request.setTransferTimeout(path == u"api/cloud/generate" ? generateTimeoutMs
                                                             : defaultTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    stayWithinOrigin(request);
    return request;
}

QByteArray ServiceClient::encode(const Fields& fields)
{
    QJsonObject object;
    // QMap walks its keys in sorted order and every value is a string, so equal fields always give
    // the same JSON text.
    for (auto field = fields.cbegin(); field != fields.cend(); ++field)
        object.insert(field.key(), field.value());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Result<QByteArray> ServiceClient::interpret(int status, const QByteArray& body)
{
    if (status == 200)
        return Result<QByteArray>::success(body);
    // An explanation is a sentence; a body this large is none, and is not worth parsing.
    if (body.size() > HttpExchange::jsonLimit)
        return Result<QByteArray>::failure(QString::fromLatin1(HttpExchange::tooLargeText));
    // Example: a 401 reply {"error":"Sign in again."} gives that sentence, while a body that is
    // not JSON or has no string "error" gives fallbackMessage.
    const QJsonValue error = QJsonDocument::fromJson(body).object().value(QStringLiteral("error"));
    // A blank explanation tells the user nothing: the fixed sentence does.
    if (error.isString() && !error.toString().trimmed().isEmpty())
        return Result<QByteArray>::failure(error.toString());
    return Result<QByteArray>::failure(fallbackMessage);
}

void ServiceClient::request(const QString& path, const Fields& fields, QObject* context,
                            Callback callback)
{
    // Every answer of the service's job endpoints may carry a generated image.
    send(makeRequest(path), "POST", encode(fields), HttpExchange::imageReplyLimit, context,
         [callback = std::move(callback)](const HttpOutcome& outcome) {
             // A failure with no HTTP status (time-out, cap exceeded, keyring error) passes the
             // transport sentence through unchanged.
             if (!outcome.answered())
                 callback(Result<QByteArray>::failure(outcome.transportError));
             else
                 callback(interpret(outcome.status, outcome.body));
         });
}

void ServiceClient::fetchCatalog(QObject* context, std::function<void(const HttpOutcome&)> handler)
{
    // A plain GET without the account token: the catalogue is public, and never waits for the
    // keyring.
    QNetworkRequest request(address(QStringLiteral("api/models")));
    // Unlike makeRequest, this sets no content type and no redirect policy, and it never calls
    // withToken.
    request.setTransferTimeout(catalogTimeoutMs);
    HttpExchange::send(*m_manager, request, "GET", {}, HttpExchange::jsonLimit, context,
                       std::move(handler));
}

void ServiceClient::send(QNetworkRequest request, const QByteArray& method, const QByteArray& body,
                         qint64 limit, QObject* context,
                         std::function<void(const HttpOutcome&)> handler)
{
    // The lambda takes the request by value and is mutable, so the token header goes on its own
    // copy after the keyring has answered.
    withToken(context, [this, request, method, body, limit, context,
                        handler = std::move(handler)](const Result<QString>& token) mutable {
        // The status stays -1, so answered() is false and the caller treats the keyring sentence
        // as a transport failure.
        if (!token.isOk()) {
            HttpOutcome failed;
            failed.transportError = token.error();
            handler(failed);
            return;
        }
        request.setRawHeader("Authorization", "Bearer " + token.value().toLatin1());
        HttpExchange::send(*m_manager, request, method, body, limit, context, std::move(handler));
    });
}

void ServiceClient::withToken(QObject* context, TokenUse use)
{
    // A cached token is handed over at once, inside this call.
    if (!m_token.isEmpty()) {
        use(Result<QString>::success(m_token));
        return;
    }
    m_waitingForToken.append({context, std::move(use)});
    // Only the first waiter starts a keyring read; any later one just joins the queue for that
    // read's answer.
    if (m_waitingForToken.size() > 1)
        return;
    // One read for all: two requests must never make two tokens.
    ServiceAccount::tokenLater(m_keyringContext.get(), [this](const Result<QString>& token) {
        // Only a successful read is cached, so after a failure the next request tries the keyring
        // again.
        if (token.isOk())
            m_token = token.value();
        // The queue is emptied before any waiter runs, so a waiter that calls withToken again
        // starts a fresh wait instead of joining this finished one.
        const auto waiting = std::exchange(m_waitingForToken, {});
        // A waiter whose context is gone or was null is skipped, so no callback reaches a deleted
        // object.
        for (const auto& [waiter, use] : waiting)
            if (waiter)
                use(token);
    });
}
