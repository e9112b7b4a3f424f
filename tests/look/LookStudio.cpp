/*
 * Registers screenshot states with Look for the cloud studio sheet and the key sheet. Every studio
 * state uses one lazily built Stage: a loopback HTTP server that answers for both the service and
 * the image provider, a network manager, a service client aimed at that server, and app state and
 * settings files in a temporary folder. sheet() resets the stage for each state (keyring, canned
 * catalogue reply, one queued and selected item, cleared settings) and builds a CloudStudioView
 * with a fixed clock and a file chooser that answers with one path. The preparing functions then
 * drive the view by queuing server replies and clicking, wait on the studio's own state, and size
 * the widget for capture.
 */
#include "Look.h"
#include "SlowKeyring.h"

#include "cloud/CloudStudio.h"
#include "cloud/InMemorySecretStore.h"
#include "cloud/KeychainStore.h"
#include "cloud/ServiceClient.h"
#include "store/AppState.h"
#include "support/LoopbackHttpServer.h"
#include "ui/kit/AquaButton.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/studio/CloudStudioView.h"
#include "ui/studio/KeySheet.h"

#include <QBuffer>
#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

using TestSupport::HttpReply;

// Members are built in declaration order, so the server exists before the client takes its base
// URL and the folder exists before the two settings files inside it.
struct Stage {
    QTemporaryDir folder;
    TestSupport::LoopbackHttpServer server;
    QNetworkAccessManager network;
    ServiceClient service{QUrl(server.base()), &network};
    QSettings settings{folder.filePath("studio.ini"), QSettings::IniFormat};
    AppState state{std::make_unique<QSettings>(folder.filePath("app.ini"), QSettings::IniFormat)};
};

Stage& stage()
{
    // Built once on first use and never deleted, so server and folder last the whole run; the
    // proxy is turned off before any network object exists so loopback requests go direct.
    static Stage* shared = [] {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        return new Stage;
    }();
    return *shared;
}

// Two models: the first available at 4 credits, the second not available at 12, each with a
// resolution and quality.
const QByteArray catalog = R"({"models":[
    {"id":"grok-1k-low","name":"Grok Imagine · 1K","provider":"xAI","credits":4,"available":true,"resolution":"1k","quality":"low"},
    {"id":"grok-2k-high","name":"Grok Imagine · 2K high","provider":"xAI","credits":12,"available":false,"resolution":"2k","quality":"high"}]})";

// A sheet over a fresh stage: the catalogue `models`, a keyring holding a key when `withKey`,
// one queued and selected image.
CloudStudioView* sheet(const QByteArray& models, bool withKey,
                       std::shared_ptr<SecretStore> keyring = {})
{
    Stage& s = stage();
    // A fresh store each time, so a key saved for one state never shows in the next; withKey then
    // saves a key under the provider's name.
    KeychainStore::setStore(keyring ? keyring : std::make_shared<InMemorySecretStore>());
    if (withKey)
        KeychainStore::save("xai-0123456789abcdefghijklmnop", QStringLiteral("provider.xai"));
    // Drops replies queued by earlier states, such as stalled or failing generate requests, before
    // queuing the catalogue.
    s.server.reset();
    s.server.reply("GET", QStringLiteral("/api/models"), HttpReply::json(200, models));
    Item item;
    item.id = QUuid::createUuid();
    item.path = s.folder.filePath(QStringLiteral("harbour at dusk.jpg"));
    s.state.setItems({item});
    s.state.setSelection(item.id);
    // Cleared so nothing a previous state stored in studio settings carries over.
    s.settings.clear();
    CloudStudio::Environment environment;
    environment.network = &s.network;
    environment.service = &s.service;
    environment.xaiBase = QUrl(s.server.base());
    environment.settings = &s.settings;
    // Always answers with the same path in the stage folder, so saving needs no dialog; saved()
    // and refused() delete that file before generating.
    environment.chooseNewPngFile = [](const QString&, const QString&) {
        return std::optional<QString>(stage().folder.filePath(QStringLiteral("lighthouse.png")));
    };
    // A fixed clock keeps any time-based output the same from run to run.
    environment.nowSecs = [] { return qint64(1700000000); };
    auto* view = new CloudStudioView(s.state, environment);
    // Closing the view does not delete it; its lifetime stays with whoever took it from the
    // builder.
    view->setAttribute(Qt::WA_DeleteOnClose, false);
    return view;
}

CloudStudioView* studioOf(QWidget* widget)
{
    // An unchecked cast, valid only for widgets built by sheet(); the key sheet state has no
    // preparer that calls it.
    return static_cast<CloudStudioView*>(widget);
}

void loaded(QWidget* widget)
{
    CloudStudioView* view = studioOf(widget);
    (void)QTest::qWaitFor([view] { return !view->studio().isReadingKey(); }, 6000);
    QTest::qWait(200);
    widget->adjustSize();
}

void ownKeyWithReference(QWidget* widget)
{
    CloudStudioView* view = studioOf(widget);
    loaded(view);
    // Activates the route picker's entry at index 1, then types a prompt and turns on the
    // reference toggle before letting events run.
    view->routePicker()->activated(1);
    view->promptEditor()->setPlainText(
        QStringLiteral("A lighthouse on a cliff at dawn, oil paint"));
    view->referenceToggle()->setChecked(true);
    QTest::qWait(50);
    view->adjustSize();
}

void waitingForKeyring(QWidget* widget)
{
    // Unlike loaded(), waits a fixed 600 ms and never for the keyring read, so the capture is
    // taken while that read may still be pending.
    QTest::qWait(600);
    widget->adjustSize();
}

void busy(QWidget* widget)
{
    CloudStudioView* view = studioOf(widget);
    loaded(view);
    // The generate request is answered with a stall, so the studio stays busy; the wait ends as
    // soon as isBusy() turns true, or after 5 s.
    stage().server.reply("POST", QStringLiteral("/api/cloud/generate"), HttpReply::stall());
    view->promptEditor()->setPlainText(QStringLiteral("A lighthouse on a cliff at dawn"));
    view->generateButton()->click();
    (void)QTest::qWaitFor([view] { return view->studio().isBusy(); }, 5000);
    QTest::qWait(100);
    view->adjustSize();
}

void saved(QWidget* widget)
{
    CloudStudioView* view = studioOf(widget);
    loaded(view);
    // A 64×48 dark cyan PNG, sent base64-encoded in data[0].b64_json from the images endpoint of
    // the same server that environment.xaiBase points at.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // Removes a result left by an earlier state, so the chooser's path is free when this one is
    // saved.
    QFile::remove(stage().folder.filePath(QStringLiteral("lighthouse.png")));
    stage().server.reply(
        "POST", QStringLiteral("/v1/images/generations"),
        HttpReply::json(200, "{\"data\":[{\"b64_json\":\"" + png.toBase64() + "\"}]}"));
    view->routePicker()->activated(1);
    view->promptEditor()->setPlainText(QStringLiteral("A lighthouse on a cliff at dawn"));
    view->generateButton()->click();
    (void)QTest::qWaitFor([view] { return !view->showInFolderButton()->isHidden(); }, 5000);
    QTest::qWait(50);
    view->adjustSize();
}

// A refusal by the service whose text is `error`.
void refused(QWidget* widget, const QString& error)
{
    CloudStudioView* view = studioOf(widget);
    loaded(view);
    QFile::remove(stage().folder.filePath(QStringLiteral("lighthouse.png")));
    // A 500 whose compact JSON body carries the text in its error field; the wait compares the
    // studio's message to that text exactly, with 20 s allowed for the multi-megabyte case.
    stage().server.reply(
        "POST", QStringLiteral("/api/cloud/generate"),
        HttpReply::json(500, QJsonDocument(QJsonObject{{QStringLiteral("error"), error}})
                                 .toJson(QJsonDocument::Compact)));
    view->promptEditor()->setPlainText(QStringLiteral("A lighthouse on a cliff at dawn"));
    view->generateButton()->click();
    (void)QTest::qWaitFor([view, error] { return view->studio().message() == error; }, 20000);
    QTest::qWait(100);
    view->adjustSize();
}

QString longError()
{
    // Long enough to wrap over several lines, and holds <b> tags, so the capture shows whether
    // markup in a service's message is rendered or shown as text.
    return QStringLiteral(
        "The provider could not complete this image because the request was flagged by an "
        "automated review of <b>prompts</b> and reference images; nothing was charged. Change "
        "the wording of the prompt, remove the reference image or pick another model, then try "
        "again. If this keeps happening, the service's status page lists known problems with "
        "each provider and when they are expected to end.");
}

QString hugeError()
{
    QString text;
    // Grows until the text holds at least 2 << 20 = 2,097,152 UTF-16 code units.
    for (int i = 0; text.size() < (2 << 20); ++i)
        text += QStringLiteral("Upstream error ") + QString::number(i) + QStringLiteral(": ");
    return text;
}

// Each entry holds a name, a builder, an empty third field and, except for the key sheet, a
// preparer run on the built widget.
const Look::Registration states{{
    {QStringLiteral("studio-empty-catalogue"),
     [] { return sheet(R"({"models":[]})", false); },
     {},
     loaded},
    {QStringLiteral("studio-service"), [] { return sheet(catalog, false); }, {}, loaded},
    {QStringLiteral("studio-own-key"),
     [] { return sheet(catalog, true); },
     {},
     ownKeyWithReference},
    {QStringLiteral("studio-busy"), [] { return sheet(catalog, false); }, {}, busy},
    {QStringLiteral("studio-waiting-keyring"),
     [] { return sheet(catalog, false, std::make_shared<Look::SlowKeyring>()); },
     {},
     waitingForKeyring},
    {QStringLiteral("studio-own-key-waiting-keyring"),
     [] { return sheet(catalog, false, std::make_shared<Look::SlowKeyring>()); },
     {},
     [](QWidget* widget) {
         // The route changes first, so the switch happens while the slow keyring read is still
         // under way.
         studioOf(widget)->routePicker()->activated(1);
         waitingForKeyring(widget);
     }},
    {QStringLiteral("studio-own-key-keyring-silent"),
     [] {
         std::shared_ptr<SecretStore> keyring;
         // The pointer is handed to beginSilence before the sheet takes it, and endSilence is
         // called only after loaded() has waited on the view.
         Look::beginSilence(keyring);
         return sheet(catalog, false, keyring);
     },
     {},
     [](QWidget* widget) {
         studioOf(widget)->routePicker()->activated(1);
         loaded(widget);
         Look::endSilence();
     }},
    {QStringLiteral("studio-saved"), [] { return sheet(catalog, true); }, {}, saved},
    {QStringLiteral("studio-long-status"),
     [] { return sheet(catalog, false); },
     {},
     [](QWidget* widget) { refused(widget, longError()); }},
    // On a short screen the rows scroll above the status.
    {QStringLiteral("studio-own-key-long-status"),
     [] { return sheet(catalog, true); },
     {},
     [](QWidget* widget) {
         // The refusal comes first, then the own-key route with prompt and reference, so the long
         // status shares the sheet with every own-key row.
         refused(widget, longError());
         ownKeyWithReference(widget);
     }},
    {QStringLiteral("studio-huge-error"),
     [] { return sheet(catalog, false); },
     {},
     [](QWidget* widget) { refused(widget, hugeError()); }},
    {QStringLiteral("studio-key-sheet"),
     [] {
         // The key sheet doesn't go through sheet(), so it gets its own fresh in-memory store
         // here.
         KeychainStore::setStore(std::make_shared<InMemorySecretStore>());
         return new KeySheet;
     }},
}};

} // namespace
