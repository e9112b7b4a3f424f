/*
 * Verifies a pasted API key against the provider's model list, stores an accepted key in the
 * keyring, reads it and removes it. Each state change goes through a setter that emits only on
 * change. connect trims and validates the key, sends one request with its own network manager,
 * turns the answer into a Verdict via judge, and saves the key through ProviderKeyStore. Keyring
 * calls take an answer callback and a late callback for answers after the bound; late answers
 * trigger a fresh read. m_reads numbers the reads, and an own save or removal raises it, so older
 * read answers no longer change the view.
 */
#include "APIKeyConnection.h"

#include "CloudEndpoints.h"
#include "HttpExchange.h"
#include "JsonReader.h"
#include "KeychainStore.h"
#include "NetworkManagers.h"
#include "ProviderKeyStore.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <memory>

namespace {

// Passed to setTransferTimeout, so the request gives up after 20 s without data.
constexpr int checkTimeoutMs = 20'000;

const QString malformedKey = QStringLiteral(
    "xAI keys start with xai-. Paste the complete API key, without spaces. A Grok sign-in or "
    "subscription is not an API key.");
const QString noConnection =
    QStringLiteral("Couldn\u2019t verify the connection. Check your internet connection and try "
                   "again. Your previous key is unchanged.");

const QString saveUnanswered = QStringLiteral(
    "xAI accepted the key, but the keyring has not answered yet. This shows what it stores once "
    "it answers.");
const QString removeUnanswered = QStringLiteral(
    "The keyring has not answered yet. This shows whether the key was removed once it answers.");
const QString notStored = QStringLiteral("The keyring did not store the key. Try again.");
const QString removed = QStringLiteral("Your xAI key was removed from this computer.");
const QString notRemoved = QStringLiteral("Keyring couldn\u2019t remove the key. Try again.");

const QString unexpectedResponse = QStringLiteral(
    "xAI returned an unexpected response. Try again shortly. Your previous key is unchanged.");

// Only 401, 403 and 429 have their own sentence; any other status, e.g. 503, yields "…temporarily
// unavailable (503)…".
QString refusal(int status)
{
    switch (status) {
    case 401:
        return QStringLiteral("xAI did not accept this key. Copy a fresh API key from the xAI "
                              "console and try again.");
    case 403:
        return QStringLiteral("This key does not have permission. Check your xAI team and enable "
                              "image-model access in the console.");
    case 429:
        return QStringLiteral("xAI is limiting requests. Check your API balance and limits, then "
                              "try again shortly.");
    default:
        return QStringLiteral("xAI is temporarily unavailable (") + QString::number(status) +
               QStringLiteral("). Try again shortly. Your previous key is unchanged.");
    }
}

// Whether xAI's model list names the image model as an id or, failing that, an alias. Every
// entry is read first, so a malformed entry anywhere fails the whole list.
bool listsImageModel(const QByteArray& body)
{
    bool found = false;
    // The parse and every field read run for each entry; judge catches the DecodeError they raise.
    for (const QJsonValue& entry : JsonReader::parse(body).array(QStringLiteral("data"))) {
        const JsonReader model = JsonReader::of(entry);
        bool named = model.string(QStringLiteral("id")) == APIKeyConnection::imageModel;
        const auto aliases = model.optionalArray(QStringLiteral("aliases"));
        // The comparison comes before "|| named", so every alias is converted even after a match.
        for (const QJsonValue& alias : aliases.value_or(QJsonArray()))
            named = JsonReader::toString(alias) == APIKeyConnection::imageModel || named;
        found = found || named;
    }
    return found;
}

QNetworkRequest checkRequest(const QString& key)
{
    QNetworkRequest request(
        CloudEndpoints::join(CloudEndpoints::xaiApi(), QStringLiteral("v1/models")));
    // The request is a GET to v1/models under the API base.
    request.setTransferTimeout(checkTimeoutMs);
    request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    // The key must never travel to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    // Neither stored to nor served from the cache, and cookies are neither sent nor kept
    // automatically.
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return request;
}

} // namespace

APIKeyConnection::APIKeyConnection(QObject* parent) : QObject(parent)
{
    // The first read starts at construction; m_reading starts true until it answers.
    read([this](const SecretReply& stored) { showStored(stored); });
}

void APIKeyConnection::read(std::function<void(const SecretReply&)> then)
{
    // Identifies this read; if m_reads has moved on by the answer, `then` is skipped.
    const int number = ++m_reads;
    // Any answer ends the first wait, even one that an own outcome has made stale.
    auto answered = [this, number, then](const SecretReply& stored) {
        if (number == m_reads)
            then(stored);
        // The reading flag clears on any answer, stale or not.
        setReading(false);
    };
    // A read that ends after its bound is news too: read once more and show that.
    ProviderKeyStore::readLater(this, answered, [this] {
        read([this](const SecretReply& stored) { showStored(stored); });
    });
}

void APIKeyConnection::showStored(const SecretReply& stored)
{
    // Only a failed status leaves it unknown whether a key exists; missing and found are both
    // known.
    const bool known = stored.status != SecretReply::Status::failed;
    setUnread(!known);
    setSaved(ProviderKeyStore::usableKey(stored).has_value());
    // Shows the keyring's failure sentence. A known answer clears only a leftover no-answer
    // sentence and leaves other messages, such as a verdict, in place.
    if (!known)
        setMessage(KeychainStore::readFailure(stored.message));
    else if (m_message == KeychainStore::readFailure(KeychainStore::noAnswer))
        setMessage(QString());
}

APIKeyConnection::Verdict APIKeyConnection::judge(const HttpOutcome& outcome)
{
    // Checks in order: oversized body, no answer, non-200 status, then the parse.
    if (outcome.tooLarge)
        return {false, unexpectedResponse};
    if (!outcome.answered())
        return {false, noConnection};
    if (outcome.status != 200)
        return {false, refusal(outcome.status)};
    bool found = false;
    try {
        found = listsImageModel(outcome.body);
    } catch (const DecodeError&) {
        return {false, unexpectedResponse};
    }
    // A 200 with a valid list is stored either way; only the sentence depends on whether the image
    // model is listed.
    if (found)
        return {true, QStringLiteral("Connected. Your key is stored in this computer\u2019s "
                                     "keyring. Choose a model in Studio to create your first "
                                     "image.")};
    return {true, QStringLiteral("Key verified and saved. Check that your xAI team has access to "
                                 "Grok Imagine 2.0 before generating.")};
}

void APIKeyConnection::connect(const QString& key, std::function<void(bool)> done)
{
    // A malformed key never reaches the network; done(false) is called at once.
    const QString trimmed = key.trimmed();
    // Cleared at the start of every attempt, so a previous success does not stand.
    setSucceeded(false);
    if (!ProviderKeyStore::isValidKey(trimmed)) {
        setMessage(malformedKey);
        if (done)
            done(false);
        return;
    }
    setBusy(true);
    setMessage(QStringLiteral("Checking your key directly with xAI\u2026"));

    // A manager of its own (no cookies, cache or credentials shared with anything else), owned
    // by the check rather than by this object, so an accepted key is stored even when the view
    // that asked is gone.
    struct Check {
        QString key;
        // Null once this object is deleted; Check's conclude then does nothing, yet the save below
        // still runs.
        QPointer<APIKeyConnection> owner;
        std::function<void(bool)> done;

        // Shows the verdict; a final one is the caller's answer too.
        void conclude(const Verdict& verdict, bool final = true) const
        {
            if (!owner)
                return;
            owner->conclude(verdict);
            if (final && done)
                done(verdict.stored);
        }
    };
    // Shared by the network callback and both save callbacks, which keep it alive.
    auto check = std::make_shared<Check>(Check{trimmed, this, std::move(done)});
    auto* manager = NetworkManagers::make();
    HttpExchange::send(
        *manager, checkRequest(trimmed), "GET", {}, HttpExchange::jsonLimit, manager,
        [check, manager](const HttpOutcome& outcome) {
            manager->deleteLater();
            const Verdict verdict = judge(outcome);
            // A rejection is final: its sentence is shown and done(false) is called.
            if (!verdict.stored) {
                check->conclude(verdict);
                return;
            }
            // An unanswered save concludes as not final: the message is shown and busy clears, but
            // done waits for the late callback. The application object is the context, so the save
            // callbacks still run after this object is gone.
            ProviderKeyStore::saveGrokLater(
                check->key, QCoreApplication::instance(),
                [check, verdict](const QString& error) {
                    // The save may still happen: no failure is claimed, and the caller is
                    // told what the keyring holds once it has ended.
                    if (KeychainStore::isUnanswered(error))
                        check->conclude({false, saveUnanswered}, false);
                    // xAI accepted the key; if the keyring failed, its sentence says why.
                    else
                        check->conclude(error.isNull() ? verdict : Verdict{false, error});
                },
                [check, verdict] {
                    // Nothing is concluded once the owner is gone.
                    if (check->owner)
                        check->owner->concludeLateSave(check->key, verdict, check->done);
                });
        });
}

void APIKeyConnection::concludeLateSave(const QString& key, const Verdict& verdict,
                                        const std::function<void(bool)>& done)
{
    read([this, key, verdict, done](const SecretReply& stored) {
        // Counts as saved only if the usable key read back equals the key that was sent.
        const bool saved = ProviderKeyStore::usableKey(stored) == key;
        if (saved) {
            conclude(verdict);
        } else {
            showStored(stored);
            // If the read itself failed, showStored has already shown the keyring's sentence.
            if (!m_unread)
                setMessage(notStored);
        }
        if (done)
            done(saved);
    });
}

void APIKeyConnection::conclude(const Verdict& verdict)
{
    if (verdict.stored) {
        // Outdates any read still in flight, so its answer cannot undo this saved state.
        ++m_reads;
        setUnread(false);
        setSaved(true);
        setSucceeded(true);
    }
    setMessage(verdict.message);
    // Busy clears on every conclusion, stored or not.
    setBusy(false);
}

void APIKeyConnection::remove(std::function<void()> done)
{
    const QString account = QString::fromUtf16(ProviderKeyStore::xaiAccount);
    KeychainStore::removeLater(
        account, this,
        [this, done](const QString& error) {
            concludeRemoval(error);
            if (done)
                done();
        },
        [this] {
            // The late removal answer is checked by reading again: missing means removed (a null
            // error), anything else readable means not removed; an unreadable result keeps
            // showStored's sentence.
            read([this](const SecretReply& stored) {
                showStored(stored);
                if (!m_unread)
                    concludeRemoval(stored.status == SecretReply::Status::missing ? QString()
                                                                                  : notRemoved);
            });
        });
}

void APIKeyConnection::concludeRemoval(const QString& error)
{
    // Success is a null error; an empty but non-null string counts as an error.
    if (error.isNull()) {
        ++m_reads;
        setUnread(false);
        setSaved(false);
        setSucceeded(true);
        setMessage(removed);
    } else {
        setSucceeded(false);
        setMessage(KeychainStore::isUnanswered(error) ? removeUnanswered : notRemoved);
    }
}

void APIKeyConnection::setSaved(bool saved)
{
    // Each setter emits only when the value actually changes.
    if (m_saved == saved)
        return;
    m_saved = saved;
    Q_EMIT savedChanged(saved);
}

void APIKeyConnection::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged(busy);
}

void APIKeyConnection::setMessage(const QString& message)
{
    // QString's == treats null and empty as equal, so nullness is compared too; switching between
    // a null message and an empty one still emits.
    if (m_message == message && m_message.isNull() == message.isNull())
        return;
    m_message = message;
    Q_EMIT messageChanged(message);
}

void APIKeyConnection::setSucceeded(bool succeeded)
{
    if (m_succeeded == succeeded)
        return;
    m_succeeded = succeeded;
    Q_EMIT succeededChanged(succeeded);
}

void APIKeyConnection::setUnread(bool unread)
{
    if (m_unread == unread)
        return;
    m_unread = unread;
    Q_EMIT unreadChanged(unread);
}

void APIKeyConnection::setReading(bool reading)
{
    if (m_reading == reading)
        return;
    m_reading = reading;
    Q_EMIT readingChanged(reading);
}
