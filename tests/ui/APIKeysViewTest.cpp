/*
 * Drives APIKeysView through its widgets and waits on its connection object. The keyring is an
 * in-memory secret store, and the xAI address points at a loopback HTTP server whose replies each
 * test scripts. The fixture installs both before any view exists, because a view begins reading
 * the keyring when built, and it clears the address afterwards. One test runs only against the
 * desktop keyring.
 */
#include "studio/APIKeysView.h"
#include "cloud/APIKeyConnection.h"
#include "cloud/CloudEndpoints.h"
#include "cloud/InMemorySecretStore.h"
#include "cloud/KeychainStore.h"
#include "kit/AquaButton.h"
#include "kit/Spinner.h"
#include "kit/SymbolLabel.h"
#include "kit/TolvaneTheme.h"
#include "support/LoopbackHttpServer.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using TestSupport::HttpReply;

// The view's local checks pass this key, so it reaches the server and tests vary only the reply.
const QString validKey = QStringLiteral("xai-0123456789abcdefghijklmnop");
// Body of an accepting models listing.
const QByteArray models = R"({"data":[{"id":"grok-imagine-image-2.0"}]})";

// Catches the links the view opens.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL handed to open, in order.
    QList<QUrl> opened;
public Q_SLOTS:
    // Registered by slot name with QDesktopServices::setUrlHandler, so it must be a slot and the
    // file includes its moc output.
    void open(const QUrl& url) { opened << url; }
};

class APIKeysViewTest : public ::testing::Test {
protected:
    APIKeysViewTest() : m_store(std::make_shared<InMemorySecretStore>())
    {
        KeychainStore::setStore(m_store);
        CloudEndpoints::setXaiApi(m_server.url(QStringLiteral("/")));
    }
    // Clears the xAI address so later tests don't aim at this fixture's server after it is gone;
    // the secret store stays installed.
    ~APIKeysViewTest() override { CloudEndpoints::setXaiApi(QUrl()); }

    void storeKey() { KeychainStore::save(validKey.toUtf8(), QStringLiteral("provider.xai")); }

    // Reads m_store directly, bypassing the view, and gives nullopt when nothing is stored.
    std::optional<QByteArray> storedKey() const
    {
        return m_store->value(QString::fromUtf16(KeychainStore::service),
                              QStringLiteral("provider.xai"));
    }

    // Typing with key events goes through the same signals a user triggers, and those signals
    // enable the verify button.
    static void type(APIKeysView& view, const QString& text)
    {
        view.keyField()->clear();
        QTest::keyClicks(view.keyField(), text);
    }

    // Uses isHidden because most views are never shown, and isVisible is false for every child of
    // an unshown window.
    static bool shown(QWidget* widget) { return !widget->isHidden(); }

    // Waits until the keyring has said whether a key is stored.
    static void answered(const APIKeysView& view)
    {
        // The ASSERT returns only from this helper, so a caller carries on to its own checks after
        // a timeout.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view.connection().reading(); }, 5000));
    }

    // The open removal question, answered with the button of `role`.
    static void answerRemoval(APIKeysView& view, QMessageBox::ButtonRole role)
    {
        QMessageBox* box = nullptr;
        // Polls while processing events until a message box child is visible.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (box = view.findChild<QMessageBox*>()) && box->isVisible(); }, 2000));
        EXPECT_EQ(box->text(), QStringLiteral("Remove your xAI key from this computer?"));
        // Clicks the first button of that role; a box without one fails the test.
        for (QAbstractButton* button : box->buttons())
            if (box->buttonRole(button) == role) {
                button->click();
                return;
            }
        FAIL() << "no button of that role";
    }

    // Kept so tests can inspect stored keys and make removal fail through failRemove.
    std::shared_ptr<InMemorySecretStore> m_store;
    TestSupport::LoopbackHttpServer m_server;
};

TEST_F(APIKeysViewTest, AFreshViewShowsWhetherAKeyIsStored)
{
    {
        // Scoped so that this view, which found no key, is destroyed before a key is stored.
        APIKeysView view;
        answered(view);
        EXPECT_EQ(view.connectionRow()->text(), QStringLiteral("Not connected yet"));
        EXPECT_EQ(view.stepThreeTitle()->text(), QStringLiteral("Connect securely"));
        EXPECT_FALSE(view.verifyButton()->isEnabled());
        EXPECT_FALSE(shown(view.removeButton()));
        EXPECT_FALSE(shown(view.statusLine()));
        EXPECT_FALSE(shown(view.spinner()));
    }
    storeKey();
    APIKeysView view;
    answered(view);
    EXPECT_EQ(view.connectionRow()->text(), QStringLiteral("Key saved in keyring"));
    EXPECT_EQ(view.stepThreeTitle()->text(), QStringLiteral("Replace your key, if needed"));
    EXPECT_TRUE(shown(view.removeButton()));
    EXPECT_TRUE(view.keyField()->text().isEmpty());
    EXPECT_EQ(view.size(), QSize(600, 650));
}

TEST_F(APIKeysViewTest, SpacesEnableVerifyAndAreKeptAfterTheRefusal)
{
    APIKeysView view;
    // Three spaces are enough to enable verify, but the local check refuses them: no request goes
    // out and the text stays.
    type(view, QStringLiteral("   "));
    ASSERT_TRUE(view.verifyButton()->isEnabled());
    view.verifyButton()->click();
    EXPECT_EQ(view.keyField()->text(), QStringLiteral("   "));
    EXPECT_TRUE(shown(view.statusLine()));
    EXPECT_EQ(view.statusLine()->symbol(), QStringLiteral("info.circle"));
    EXPECT_TRUE(view.statusLine()->text().startsWith(QStringLiteral("xAI keys start with xai-")));
    EXPECT_EQ(m_server.requestCount(), 0);
}

TEST_F(APIKeysViewTest, ACheckInProgressDisablesTheInputsThenSuccessEmptiesTheField)
{
    // A stored key makes the remove button present, so the test can check that it is disabled
    // during the check.
    storeKey();
    m_server.reply("GET", QStringLiteral("/v1/models"), [] {
        // The 400 ms delay keeps the check open long enough to observe the busy state right after
        // the click.
        HttpReply reply = HttpReply::json(200, models);
        reply.delayMs = 400;
        return reply;
    }());
    APIKeysView view;
    type(view, validKey);
    view.verifyButton()->click();
    ASSERT_TRUE(view.connection().busy());
    EXPECT_FALSE(view.keyField()->isEnabled());
    EXPECT_FALSE(view.verifyButton()->isEnabled());
    EXPECT_EQ(view.verifyButton()->text(), QStringLiteral("Verifying…"));
    EXPECT_TRUE(shown(view.spinner()));
    EXPECT_FALSE(view.removeButton()->isEnabled());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.connection().busy(); }, 5000));
    EXPECT_TRUE(view.keyField()->text().isEmpty());
    EXPECT_EQ(view.verifyButton()->text(), QStringLiteral("Verify && Save Key"));
    EXPECT_EQ(view.statusLine()->symbol(), QStringLiteral("checkmark.circle"));
    // The status line's accessible name carries the connection's message.
    EXPECT_EQ(view.statusLine()->accessibleName(), view.connection().message());
    EXPECT_FALSE(shown(view.spinner()));
}

TEST_F(APIKeysViewTest, ARejectedKeyStaysInTheField)
{
    // A 401 reply refuses the key. The key stays in the field for correction and nothing is
    // stored.
    m_server.reply("GET", QStringLiteral("/v1/models"), HttpReply::json(401, "{}"));
    APIKeysView view;
    type(view, validKey);
    view.verifyButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.connection().busy(); }, 5000));
    EXPECT_EQ(view.keyField()->text(), validKey);
    EXPECT_EQ(view.statusLine()->colour(), TolvaneTheme::ink());
    EXPECT_FALSE(storedKey());
}

TEST_F(APIKeysViewTest, RemovalAsksFirst)
{
    storeKey();
    APIKeysView view;
    view.show();
    answered(view);
    type(view, QStringLiteral("typed"));
    view.removeButton()->click();
    // Declining keeps both the stored key and the typed text.
    answerRemoval(view, QMessageBox::RejectRole);
    EXPECT_TRUE(storedKey());
    EXPECT_EQ(view.keyField()->text(), QStringLiteral("typed"));

    // A removal that fails with this reason still empties the field, but the remove button stays
    // and the status shows info.
    m_store->failRemove = QStringLiteral("locked");
    view.removeButton()->click();
    answerRemoval(view, QMessageBox::DestructiveRole);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(view.statusLine()); }, 5000));
    EXPECT_TRUE(view.keyField()->text().isEmpty());
    EXPECT_TRUE(shown(view.removeButton()));
    EXPECT_EQ(view.statusLine()->symbol(), QStringLiteral("info.circle"));

    // With the failure cleared, removal succeeds: the button hides and the row returns to not
    // connected.
    m_store->failRemove.reset();
    view.removeButton()->click();
    answerRemoval(view, QMessageBox::DestructiveRole);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(view.removeButton()); }, 5000));
    EXPECT_FALSE(storedKey());
    EXPECT_EQ(view.connectionRow()->text(), QStringLiteral("Not connected yet"));
    EXPECT_EQ(view.statusLine()->symbol(), QStringLiteral("checkmark.circle"));
}

TEST_F(APIKeysViewTest, ProvidersKeepTheTypedKeyAndOpenTheirPages)
{
    LinkCatcher links;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &links, "open");
    APIKeysView view;
    type(view, QStringLiteral("xai-draft"));
    view.providerPicker()->setCurrentIndex(1);
    EXPECT_TRUE(shown(view.comingSoonCard()));
    // The card's single button is reused for each provider, so this pointer stays valid as the
    // picker changes.
    auto* openAi = view.comingSoonCard()->findChild<AquaButton*>();
    ASSERT_TRUE(openAi);
    EXPECT_EQ(openAi->text(), QStringLiteral("Open OpenAI API keys"));
    openAi->click();
    view.providerPicker()->setCurrentIndex(2);
    EXPECT_EQ(openAi->text(), QStringLiteral("Open Google AI Studio"));
    openAi->click();
    view.providerPicker()->setCurrentIndex(0);
    // Switching providers leaves the xAI field untouched.
    EXPECT_EQ(view.keyField()->text(), QStringLiteral("xai-draft"));
    for (AquaButton* button : view.findChildren<AquaButton*>())
        if (button->text() == QStringLiteral("Get an xAI API key"))
            button->click();
    // Removed before the asserts, so a failed assert leaves no handler behind.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(links.opened.size(), 3);
    EXPECT_EQ(links.opened[0].path(), QStringLiteral("/api-keys"));
    EXPECT_EQ(links.opened[1].host(), QStringLiteral("aistudio.google.com"));
    EXPECT_EQ(links.opened[2].path(), QStringLiteral("/team/default/api-keys"));
}

TEST_F(APIKeysViewTest, ReturnInTheFieldNeitherVerifiesNorClosesItsWindow)
{
    // In a dialog, Return in a line edit can reach the dialog's default button. The view must keep
    // the dialog open and send nothing.
    QDialog sheet;
    auto* view = new APIKeysView;
    auto* layout = new QVBoxLayout(&sheet);
    layout->addWidget(view);
    sheet.show();
    type(*view, validKey);
    QTest::keyClick(view->keyField(), Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_FALSE(view->connection().busy());
    EXPECT_EQ(m_server.requestCount(), 0);
}

TEST_F(APIKeysViewTest, AViewClosedDuringTheCheckStillStoresTheKey)
{
    HttpReply slow = HttpReply::json(200, models);
    // The delay lets the view be destroyed while the reply is still pending, and the key must
    // still be saved.
    slow.delayMs = 200;
    m_server.reply("GET", QStringLiteral("/v1/models"), slow);
    auto view = std::make_unique<APIKeysView>();
    type(*view, validKey);
    view->verifyButton()->click();
    view.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedKey().has_value(); }, 5000));
    EXPECT_EQ(*storedKey(), validKey.toUtf8());
}

} // namespace

#include "APIKeysViewTest.moc"

#include "cloud/LibsecretStore.h"

namespace {

// The same view over the desktop keyring of a private session (tools/with-keyring).
TEST(APIKeysViewKeyring, VerifiesStoresAndRemovesInTheRealKeyring)
{
    // Needs a private session's desktop keyring, so it is skipped unless this variable is 1.
    if (qgetenv("TOLVANE_TEST_KEYRING") != "1")
        GTEST_SKIP() << "runs only under tools/with-keyring";
    KeychainStore::setStore(std::make_shared<LibsecretStore>());
    TestSupport::LoopbackHttpServer server;
    server.reply("GET", QStringLiteral("/v1/models"), HttpReply::json(200, models));
    CloudEndpoints::setXaiApi(server.url(QStringLiteral("/")));
    {
        APIKeysView view;
        view.show();
        view.keyField()->setText(validKey);
        view.verifyButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view.connection().busy(); }, 5000));
        EXPECT_TRUE(view.connection().succeeded()) << view.connection().message().toStdString();
    }
    EXPECT_EQ(KeychainStore::read(QStringLiteral("provider.xai")), validKey.toUtf8());
    APIKeysView reopened;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reopened.connection().reading(); }, 5000));
    EXPECT_EQ(reopened.connectionRow()->text(), QStringLiteral("Key saved in keyring"));
    bool removed = false;
    // Removes through the connection rather than the view, so no confirmation box appears.
    reopened.connection().remove([&] { removed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return removed; }, 5000));
    EXPECT_FALSE(KeychainStore::read(QStringLiteral("provider.xai")));
    // A plain TEST has no fixture destructor, so the global endpoint and store are reset here.
    CloudEndpoints::setXaiApi(QUrl());
    KeychainStore::setStore(std::make_shared<InMemorySecretStore>());
}

} // namespace

namespace {

TEST_F(APIKeysViewTest, AKeyTheStudioRefusesIsNeverShownAsConnected)
{
    m_server.reply("GET", QStringLiteral("/v1/models"), HttpReply::json(200, models));
    APIKeysView view;
    // The view refuses a key containing a control character before any request, so nothing is sent
    // or stored.
    view.keyField()->setText(validKey + QChar(0x01)); // pasted with a control character
    view.verifyButton()->click();
    QTest::qWait(50);
    EXPECT_EQ(m_server.requestCount(), 0);
    EXPECT_FALSE(storedKey().has_value());
    EXPECT_EQ(view.connectionRow()->text(), QStringLiteral("Not connected yet"));
    EXPECT_EQ(view.statusLine()->symbol(), QStringLiteral("info.circle"));

    // A stored key with an escape character is also not taken as connected when read back, and no
    // remove button appears.
    KeychainStore::save((validKey + QChar(0x1B)).toUtf8(), QStringLiteral("provider.xai"));
    APIKeysView reopened;
    answered(reopened);
    EXPECT_EQ(reopened.connectionRow()->text(), QStringLiteral("Not connected yet"));
    EXPECT_FALSE(shown(reopened.removeButton()));
}

} // namespace

#include "cloud/CloudTestSupport.h"

namespace {

// A keyring that does not answer is never shown as "no key": the row says the keyring could not
// be read and the status line gives the keyring's sentence.
TEST_F(APIKeysViewTest, ASilentKeyringIsNotShownAsNoKey)
{
    SilentKeyring silent(300);
    APIKeysView view;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.connection().reading(); }, 5000));
    EXPECT_EQ(view.connectionRow()->text(), QStringLiteral("Couldn’t read the keyring"));
    EXPECT_TRUE(shown(view.statusLine()));
    EXPECT_EQ(view.statusLine()->text(),
              QStringLiteral("Reading from the keyring failed: the keyring did not answer."));
    EXPECT_FALSE(shown(view.removeButton()));
}

} // namespace

namespace {

// A key the keyring stores only after its bound empties the field once it is stored, as a save
// in time does; a key typed in the meantime stays.
TEST_F(APIKeysViewTest, AKeyTheKeyringStoresLateEmptiesTheFieldOnceStored)
{
    m_server.reply("GET", QStringLiteral("/v1/models"), HttpReply::json(200, models));
    // Built over m_store, so storedKey sees what the late keyring finally writes.
    SilentKeyring late(300, m_store);
    // Released first so the view's initial read gets an answer.
    late.store->release();
    APIKeysView view;
    answered(view);
    const QString unanswered = QStringLiteral("xAI accepted the key, but the keyring has not "
                                              "answered yet. This shows what it stores once it "
                                              "answers.");
    // Differs from the first key, so the second round can't pass on the first round's stored
    // value.
    const QString second = QStringLiteral("xai-") + QString(40, u'N');
    for (const QString& retyped : {QString(), QStringLiteral("xai-typed-meanwhile")}) {
        // Holding the store before the click leaves the save unanswered after xAI accepts the key,
        // which produces the message above while the key is still in the field.
        late.store->hold();
        const QString key = retyped.isEmpty() ? validKey : second;
        type(view, key);
        view.verifyButton()->click();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return view.connection().message() == unanswered; }, 5000));
        EXPECT_EQ(view.keyField()->text(), key);
        if (!retyped.isEmpty())
            type(view, retyped);
        late.store->release();
        // After release, the field ends as retyped: empty in the first round, and the newly typed
        // text in the second.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.connection().succeeded(); }, 5000));
        EXPECT_EQ(storedKey(), key.toUtf8());
        EXPECT_EQ(view.keyField()->text(), retyped);
        EXPECT_EQ(view.connectionRow()->text(), QStringLiteral("Key saved in keyring"));
        EXPECT_EQ(view.statusLine()->symbol(), QStringLiteral("checkmark.circle"));
    }
}

} // namespace
