/*
 * Tests the cloud image studio: first the pure StudioRules functions, then the CloudStudioView
 * sheet, driven against the fixture's fake HTTP server and an AppState kept in an ini file in the
 * test folder. Each view test goes through open(), which registers the catalogue reply, shows the
 * sheet and waits until the catalogue is loaded and the key read has finished. That way every
 * check starts from a settled sheet. Tests then register more replies, set `choice` to the name
 * the save chooser yields, click Generate and wait on studio state (busy, message) before checking
 * widgets. Layout tests compare global rectangles with each other and with the screen's available
 * geometry.
 */
#include "studio/CloudStudioView.h"
#include "cloud/StudioFixture.h"
#include "kit/AquaButton.h"
#include "kit/FittingScrollArea.h"
#include "kit/SegmentedControl.h"
#include "kit/Spinner.h"
#include "kit/SymbolLabel.h"
#include "store/AppState.h"
#include "studio/KeySheet.h"
#include "studio/StatusText.h"
#include "studio/StudioRules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>

namespace {

using TestSupport::HttpReply;

// Builds a test model whose display name is the id upper-cased. Every other field is the same for
// all models, so only id, provider and availability vary between entries.
CloudModel entry(const QString& id, const QString& provider, bool available)
{
    return {id, id.toUpper(), provider, 4, available, u"1k"_qs, u"low"_qs};
}

// Serialises the models as compact JSON of the form {"models":[...]}, each entry from its own
// toJson. This is the body the fake server answers to GET /api/models; an empty list gives an
// empty array.
QByteArray catalog(const QList<CloudModel>& models)
{
    QJsonArray array;
    for (const CloudModel& entry : models)
        array.append(entry.toJson());
    return QJsonDocument(QJsonObject{{u"models"_qs, array}}).toJson(QJsonDocument::Compact);
}

TEST(StudioRules, ListsModelsByRoute)
{
    const QList<CloudModel> models{entry(u"a"_qs, u"xAI"_qs, false),
                                   entry(u"b"_qs, u"xai"_qs, false),
                                   entry(u"c"_qs, u"Other"_qs, true)};
    // On the service route (false) only available models are listed, so of the three only "c"
    // remains.
    EXPECT_EQ(StudioRules::listedModels(models, false), QList<CloudModel>{models[2]});
    // On the own-key route only the exact provider "xAI" adds unavailable models.
    EXPECT_EQ(StudioRules::listedModels(models, true), (QList<CloudModel>{models[0], models[2]}));
    // Only "c" is available, so the count is 1 whatever the providers.
    EXPECT_EQ(StudioRules::availableCount(models), 1);
    // On the own-key route the row shows the upper-cased name followed by " · Provider billing".
    EXPECT_EQ(StudioRules::modelRowText(models[0], true), u"A · Provider billing"_qs);
    // Lookup by id is case-sensitive: "b" finds the second model, while "B" in the next check
    // finds none.
    EXPECT_EQ(StudioRules::selectedModel(models, u"b"_qs), models[1]);
    EXPECT_FALSE(StudioRules::selectedModel(models, u"B"_qs));
    // Pins the enhancement prompt's length, so any change to its wording must update this count.
    EXPECT_EQ(StudioRules::enhancementPrompt.size(), 196);
}

TEST(StudioRules, GenerateNeedsEveryConditionInOrder)
{
    const CloudModel offline = entry(u"a"_qs, u"xAI"_qs, false);
    // The first flag, when true, blocks generation even though every other argument would pass.
    EXPECT_FALSE(StudioRules::canGenerate(true, u"p"_qs, offline, true, true));
    // An empty prompt is refused.
    EXPECT_FALSE(StudioRules::canGenerate(false, QString(), offline, true, true));
    // A prompt of only spaces passes, so the prompt is tested for emptiness, not trimmed. The
    // model here is unavailable, so availability is not one of canGenerate's own conditions.
    EXPECT_TRUE(StudioRules::canGenerate(false, u"  "_qs, offline, true, true));
    // No selected model refuses generation.
    EXPECT_FALSE(StudioRules::canGenerate(false, u"p"_qs, std::nullopt, true, true));
    // Either of the two trailing flags being false refuses generation; this line and the next each
    // clear one of them.
    EXPECT_FALSE(StudioRules::canGenerate(false, u"p"_qs, offline, true, false));
    EXPECT_FALSE(StudioRules::canGenerate(false, u"p"_qs, offline, false, true));
}

class CloudStudioViewTest : public StudioTest {
protected:
    void SetUp() override
    {
        StudioTest::SetUp();
        // Each test gets its own AppState over an ini file in the fixture's folder, so persisted
        // state does not leak between tests.
        state = std::make_unique<AppState>(
            std::make_unique<QSettings>(folder.filePath("app.ini"), QSettings::IniFormat));
    }

    // The sheet, shown, with the catalogue loaded.
    std::unique_ptr<CloudStudioView> open(const QList<CloudModel>& models)
    {
        // The catalogue reply must be registered before the view is built, because showing the
        // sheet sends the catalogue request straight away.
        server.reply("GET", u"/api/models"_qs, HttpReply::json(200, catalog(models)));
        auto view = std::make_unique<CloudStudioView>(*state, environment());
        // With delete-on-close off, a reject or close leaves the view alive, and the unique_ptr
        // stays its only owner.
        view->setAttribute(Qt::WA_DeleteOnClose, false);
        view->show();
        // Waits up to five seconds for the first request before waiting on its answer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.requestCount() > 0; }, 5000));
        // Asked is not answered: under load the catalogue may arrive well after its request.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->studio().models() == models; }, 10000));
        // Also waits for the key read to end, so hasOwnKey reflects the stored key before the test
        // starts acting.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view->studio().isReadingKey(); }, 5000));
        // A short pause lets queued layout and signal work settle after loading.
        QTest::qWait(50);
        return view;
    }

    // Makes a queue item with a fresh UUID and a path in the test folder. The file itself is not
    // created here.
    Item queued(const QString& name)
    {
        Item item;
        item.id = QUuid::createUuid();
        item.path = pathIn(name);
        return item;
    }

    // Emits activated(1) directly, as picking the second route entry by hand would;
    // setCurrentIndex does not emit activated.
    void useOwnKey(CloudStudioView& view) { view.routePicker()->activated(1); }

    std::unique_ptr<AppState> state;
};

TEST_F(CloudStudioViewTest, AnEmptyCatalogueShowsItsNoteOnTheServiceRouteOnly)
{
    // An empty catalogue leaves the picker empty and Generate disabled. On the service route only
    // the empty note shows, not the coming-soon row.
    auto view = open({});
    EXPECT_FALSE(view->ownKey()) << "opens on the service";
    EXPECT_EQ(view->modelPicker()->count(), 0);
    EXPECT_FALSE(view->row(u"emptyNote"_qs)->isHidden());
    EXPECT_TRUE(view->row(u"comingSoon"_qs)->isHidden());
    EXPECT_FALSE(view->generateButton()->isEnabled());
    useOwnKey(*view);
    // Switching to the own-key route hides the empty note and shows the own-key row instead.
    EXPECT_TRUE(view->row(u"emptyNote"_qs)->isHidden());
    EXPECT_FALSE(view->row(u"ownKey"_qs)->isHidden());
}

// A large catalogue becomes picker rows when it arrives and when the route changes, never at a
// keystroke in the prompt.
TEST_F(CloudStudioViewTest, TypingLeavesTheModelPickerAsItIs)
{
    // One available model plus 20000 more, of which the even-numbered half (10000) are available:
    // 10001 rows on the service route.
    QList<CloudModel> models{entry(u"grok-1k-low"_qs, u"xAI"_qs, true)};
    for (int i = 0; i < 20000; ++i)
        models.append(entry(u"model-%1"_qs.arg(i), u"xAI"_qs, i % 2 == 0));
    auto view = open(models);
    ASSERT_EQ(view->modelPicker()->count(), 10001);
    // Counts picker rebuilds: any repopulation inserts rows into the combo box's model.
    QSignalSpy rows(view->modelPicker()->model(), &QAbstractItemModel::rowsInserted);
    QTest::keyClicks(view->promptEditor(), u"a lighthouse"_qs);
    EXPECT_EQ(rows.count(), 0);
    EXPECT_TRUE(view->generateButton()->isEnabled());

    useOwnKey(*view);
    // The route change rebuilds the list. All 20001 entries have the exact provider "xAI", so the
    // own-key route lists every one, and the previous choice stays selected.
    EXPECT_GT(rows.count(), 0);
    EXPECT_EQ(view->modelPicker()->count(), 20001);
    EXPECT_EQ(view->modelPicker()->currentData().toString(), u"grok-1k-low"_qs);
    rows.clear();
    QTest::keyClicks(view->promptEditor(), u" at dawn"_qs);
    EXPECT_EQ(rows.count(), 0);
}

TEST_F(CloudStudioViewTest, UnavailableModelsShowOnlyOnTheOwnKeyRoute)
{
    auto view =
        open({entry(u"grok-1k-low"_qs, u"xAI"_qs, false), entry(u"other"_qs, u"xai"_qs, false)});
    // Neither model is available, so the service route lists nothing and no index is current.
    EXPECT_EQ(view->modelPicker()->count(), 0);
    EXPECT_EQ(view->modelPicker()->currentIndex(), -1);
    EXPECT_FALSE(view->row(u"emptyNote"_qs)->isHidden());
    view->promptEditor()->setPlainText(u"a lighthouse"_qs);
    EXPECT_FALSE(view->generateButton()->isEnabled()) << "the service needs an available model";

    // The key was already read during open(), so storing it now is not seen by the studio. The
    // next line tells the studio directly instead of waiting for a reread.
    storeKey("xai-0123456789abcdefghijklmnop");
    view->studio().setHasOwnKey(true);
    useOwnKey(*view);
    // Only the model with the exact provider "xAI" appears; "xai" is left out even on the own-key
    // route.
    ASSERT_EQ(view->modelPicker()->count(), 1);
    EXPECT_EQ(view->modelPicker()->itemText(0), u"GROK-1K-LOW · Provider billing"_qs);
    EXPECT_EQ(view->modelPicker()->currentIndex(), 0);
    EXPECT_TRUE(view->generateButton()->isEnabled()) << "own key ignores availability";
}

TEST_F(CloudStudioViewTest, TheReferenceFollowsTheSelection)
{
    const Item first = queued(u"first.png"_qs);
    const Item second = queued(u"second.png"_qs);
    state->setItems({first, second});
    auto view = open({entry(u"grok-1k-low"_qs, u"xAI"_qs, true)});
    // The items are queued but nothing is selected yet, so the reference toggle is disabled.
    EXPECT_FALSE(view->referenceToggle()->isEnabled());

    state->setSelection(second.id);
    ASSERT_TRUE(view->referenceToggle()->isEnabled());
    view->referenceToggle()->setChecked(true);
    EXPECT_FALSE(view->row(u"reference"_qs)->isHidden());
    view->promptEditor()->setPlainText(u"old"_qs);
    // Enhance replaces the whole prompt with the enhancement prompt; the earlier "old" text is
    // gone.
    view->enhanceButton()->click();
    EXPECT_EQ(view->promptEditor()->toPlainText(), StudioRules::enhancementPrompt);

    // Clearing the selection keeps the toggle's checked state but disables it and hides the
    // reference row.
    state->setSelection(std::nullopt);
    EXPECT_TRUE(view->referenceToggle()->isChecked());
    EXPECT_FALSE(view->referenceToggle()->isEnabled());
    EXPECT_TRUE(view->row(u"reference"_qs)->isHidden());
}

TEST_F(CloudStudioViewTest, GeneratingMirrorsBusyAndLocksTheSheet)
{
    const Item first = queued(u"first.png"_qs);
    state->setItems({first});
    auto view = open({entry(u"grok-1k-low"_qs, u"xAI"_qs, true)});
    // The spy starts after open(), so it shows that appearing alone never changes the
    // cloud-running flag.
    QSignalSpy cloudRunning(state.get(), &AppState::isCloudRunningChanged);
    EXPECT_EQ(cloudRunning.count(), 0) << "appearing writes nothing";

    // The job is taken, then the service never answers the poll until released.
    server.reply("POST", u"/api/cloud/generate"_qs,
                 HttpReply::json(200, R"({"status":"queued","job_id":"J1"})"));
    server.reply("POST", u"/api/cloud/result"_qs, HttpReply::stall());
    choice = pathIn(u"new.png"_qs);
    view->promptEditor()->setPlainText(u"a lighthouse"_qs);
    view->generateButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->studio().isBusy(); }, 5000));
    EXPECT_TRUE(state->isCloudRunning());
    EXPECT_FALSE(view->doneButton()->isEnabled());
    EXPECT_FALSE(view->generateButton()->isEnabled());
    // Both reject() and Escape are refused while the studio is busy, so the sheet stays visible.
    view->reject();
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_TRUE(view->isVisible()) << "busy refuses Done and Escape";
    // Only Done and Generate are locked: the prompt and the model picker stay editable during the
    // job.
    view->promptEditor()->setPlainText(u"still editable"_qs);
    EXPECT_TRUE(view->modelPicker()->isEnabled());
    // The save chooser was asked exactly once for this single Generate click.
    ASSERT_EQ(chooserCalls.size(), 1);
    // Waits until the server has seen three requests before checking that exactly one generate
    // POST carried the prompt text.
    ASSERT_TRUE(server.waitForRequests(3, 5000));
    const auto posted = server.requests("POST", u"/api/cloud/generate"_qs);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_TRUE(posted[0].body.contains("a lighthouse"));
}

TEST_F(CloudStudioViewTest, ClosingTheKeySheetRereadsTheKey)
{
    auto view = open({entry(u"grok-1k-low"_qs, u"xAI"_qs, true)});
    useOwnKey(*view);
    view->promptEditor()->setPlainText(u"a lighthouse"_qs);
    // Without a stored key the button offers setup, and Generate on the own-key route stays
    // disabled.
    EXPECT_EQ(view->keyButton()->text(), u"Set Up API Key…"_qs);
    EXPECT_FALSE(view->generateButton()->isEnabled());
    view->keyButton()->click();
    ASSERT_TRUE(view->keySheet());
    storeKey("xai-0123456789abcdefghijklmnop");
    // The key is stored while the key sheet is open; closing the sheet makes the studio read the
    // key again, which is what enables Generate.
    view->keySheet()->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->studio().hasOwnKey(); }, 5000));
    EXPECT_EQ(view->keyButton()->text(), u"Manage API Keys…"_qs);
    EXPECT_TRUE(view->generateButton()->isEnabled());
}

} // namespace

namespace {

TEST_F(CloudStudioViewTest, AnOwnKeyImageIsSavedFromTheQueueOrderAndRevealedUntilTheNextStart)
{
    storeKey("xai-0123456789abcdefghijklmnop");
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // The picture is written to disk as the first queued original and is also the image the
    // provider reply encodes.
    ASSERT_TRUE(picture.save(pathIn(u"first.png"_qs)));
    state->setItems({queued(u"first.png"_qs), queued(u"second.png"_qs)});
    auto view = open({entry(u"grok-1k-low"_qs, u"xAI"_qs, true)});
    useOwnKey(*view);
    view->studio().setHasOwnKey(true);
    // The own-key route posts straight to the provider's generations endpoint, which answers with
    // the picture as base64 JSON.
    server.reply(
        "POST", u"/v1/images/generations"_qs,
        HttpReply::json(200, "{\"data\":[{" + imageJson("b64_json", picture, "png") + "}]}"));

    // A name that is one of the queued originals is refused before anything is sent.
    choice = pathIn(u"second.png"_qs);
    view->promptEditor()->setPlainText(u"a lighthouse"_qs);
    view->referenceToggle()->setChecked(false);
    view->generateButton()->click();
    // A refusal is seen as a status text appearing. After the studio goes idle, no generation
    // request has been posted and nothing is revealed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->statusText()->text().isEmpty(); }, 5000));
    waitIdle(view->studio());
    EXPECT_TRUE(server.requests("POST", u"/v1/images/generations"_qs).isEmpty());
    EXPECT_TRUE(view->showInFolderButton()->isHidden());

    // A fresh name goes through: the file is written, Show in Folder appears, and afterwards the
    // cloud-running flag is false.
    choice = pathIn(u"lighthouse.png"_qs);
    view->generateButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->showInFolderButton()->isHidden(); }, 5000));
    EXPECT_TRUE(QFile::exists(pathIn(u"lighthouse.png"_qs)));
    EXPECT_FALSE(state->isCloudRunning());

    // Stalling the provider keeps the next job busy, showing that starting again hides Show in
    // Folder.
    server.reply("POST", u"/v1/images/generations"_qs, HttpReply::stall());
    choice = pathIn(u"another.png"_qs);
    view->generateButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->studio().isBusy(); }, 5000));
    EXPECT_TRUE(view->showInFolderButton()->isHidden());
}

TEST_F(CloudStudioViewTest, ARememberedJobOffersCheckResult)
{
    // A remembered job id and destination in the settings are enough for the sheet to offer Check
    // Result, visible and enabled, as soon as it opens.
    settings->setValue(u"cloudJob"_qs, u"J7"_qs);
    settings->setValue(u"cloudDestination"_qs,
                       QUrl::fromLocalFile(pathIn(u"later.png"_qs)).toString());
    auto view = open({entry(u"grok-1k-low"_qs, u"xAI"_qs, true)});
    EXPECT_FALSE(view->checkResultButton()->isHidden());
    EXPECT_TRUE(view->checkResultButton()->isEnabled());
}

} // namespace

namespace {

TEST_F(CloudStudioViewTest, AHugeServiceTextShowsThreeLines)
{
    auto view = open({entry(u"grok-1k-low"_qs, u"xAI"_qs, true)});
    QString huge;
    // Grows the text until it holds at least 2 << 20 = 2,097,152 UTF-16 units. The <b> tags show
    // whether markup is taken as text.
    for (int i = 0; huge.size() < (2 << 20); ++i)
        huge += u"The provider refused <b>request</b> number "_qs + QString::number(i) + u". "_qs;
    server.reply(
        "POST", u"/api/cloud/generate"_qs,
        HttpReply::json(
            500, QJsonDocument(QJsonObject{{u"error"_qs, huge}}).toJson(QJsonDocument::Compact)));
    choice = pathIn(u"refused.png"_qs);
    view->promptEditor()->setPlainText(u"a lighthouse"_qs);
    view->generateButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->studio().message() == huge; }, 20000));
    waitIdle(view->studio());
    QTest::qWait(50);

    const QString shown = view->statusText()->text();
    // At most two line breaks means at most three lines, cut with a trailing ellipsis. The label's
    // height stays within four line spacings.
    EXPECT_LE(shown.count(u'\n'), 2);
    EXPECT_TRUE(shown.startsWith(u"The provider refused <b>request</b> number 0."_qs));
    EXPECT_TRUE(shown.endsWith(u'\u2026'));
    EXPECT_LE(view->statusText()->height(), 4 * view->statusText()->fontMetrics().lineSpacing());
    // The tooltip carries text beyond what is shown, with the markup escaped so it reads literally
    // instead of rendering.
    EXPECT_TRUE(view->statusText()->toolTip().contains(u"&lt;b&gt;request&lt;/b&gt; number 1."_qs));

    // A short sentence is shown whole, with no tooltip.
    server.reset();
    server.reply("POST", u"/api/cloud/generate"_qs,
                 HttpReply::json(500, R"({"error":"Out of credits."})"));
    choice = pathIn(u"short.png"_qs);
    view->generateButton()->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view->studio().message() == u"Out of credits."_qs; }, 10000));
    // A short wait lets the status label lay out the new message before it is read.
    QTest::qWait(20);
    EXPECT_EQ(view->statusText()->text(), u"Out of credits."_qs);
    EXPECT_TRUE(view->statusText()->toolTip().isEmpty());
}

} // namespace

namespace {

// Opening the studio over a keyring that never answers: the sheet is there at once and says
// that it waits, the key sheet still opens, and the keyring's sentence ends the wait.
TEST_F(CloudStudioViewTest, OpensAtOnceOverASilentKeyringAndEndsItsWaitInTheKeyringsSentence)
{
    // The silent keyring stays in place for the whole test, so the key read never returns by
    // itself.
    SilentKeyring silent;
    server.reply("GET", u"/api/models"_qs,
                 HttpReply::json(200, catalog({entry(u"grok-1k-low"_qs, u"xAI"_qs, true)})));
    CloudStudioView view(*state, environment());
    view.setAttribute(Qt::WA_DeleteOnClose, false);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The wait indicator shows once the window is exposed, with its message and the spinner.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.showsKeyringWait(); }, 5000));
    EXPECT_EQ(view.statusText()->message(), u"Waiting for the keyring…"_qs);
    EXPECT_FALSE(view.spinner()->isHidden());
    useOwnKey(view);
    view.promptEditor()->setPlainText(u"a lighthouse"_qs);
    // While the key is still unread, Generate on the own-key route stays disabled even with a
    // prompt.
    EXPECT_FALSE(view.generateButton()->isEnabled());
    // The key sheet still opens over the pending read, and rejecting it does not block.
    view.keyButton()->click();
    ASSERT_TRUE(view.keySheet());
    view.keySheet()->reject();

    const QString noAnswer = u"Reading from the keyring failed: the keyring did not answer."_qs;
    // The wait ends with the keyring's own failure sentence, which then stays in the status and
    // hides the spinner.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.studio().message() == noAnswer; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.showsKeyringWait(); }, 10000));
    EXPECT_EQ(view.statusText()->message(), noAnswer);
    EXPECT_TRUE(view.spinner()->isHidden());
    EXPECT_FALSE(view.studio().hasOwnKey());
    // An unread key is not presented as absent; the catalogue never waited for the keyring.
    EXPECT_EQ(view.row(u"ownKey"_qs)->findChild<SymbolLabel*>()->text(),
              u"Couldn’t read your xAI key from the keyring"_qs);
    EXPECT_TRUE(view.doneButton()->isEnabled());
    EXPECT_EQ(view.modelPicker()->count(), 1);
    // The store was never called on the GUI thread, which is why the sheet could appear and
    // respond while the keyring hung.
    EXPECT_EQ(silent.store->callsOnGuiThread(), 0);
}

} // namespace

namespace {

// A message long enough to wrap onto exactly three lines of the status row. Tests assert two line
// breaks, so the three-line case really occurs.
QString threeLines()
{
    return u"The provider could not complete this image because the request was flagged by an "
           u"automated review of prompts and reference images; nothing was charged. Change the "
           u"wording of the prompt, remove the reference image or pick another model, then try "
           u"again. If this keeps happening, the service's status page lists known problems."_qs;
}

// The widget's rectangle in global coordinates, so a shift of any ancestor counts as a move.
QRect onScreen(const QWidget* widget)
{
    return {widget->mapToGlobal(QPoint()), widget->size()};
}

// Whatever the status row holds (nothing, the spinner and a line, three lines), the buttons stay
// where they are.
TEST_F(CloudStudioViewTest, TheActionRowStaysPutAsStatusTextsComeAndGo)
{
    auto view = open({entry(u"grok-1k-low"_qs, u"xAI"_qs, true)});
    // Records the button's place before any status text exists.
    const QRect idle = onScreen(view->generateButton());
    view->promptEditor()->setPlainText(u"a lighthouse"_qs);

    // A stalled generate keeps the studio busy, so the status row holds the spinner and a line.
    server.reply("POST", u"/api/cloud/generate"_qs, HttpReply::stall());
    choice = pathIn(u"busy.png"_qs);
    view->generateButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->studio().isBusy(); }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(onScreen(view->generateButton()), idle) << "busy";

    server.reset();
    server.reply("POST", u"/api/cloud/generate"_qs,
                 HttpReply::json(500, QJsonDocument(QJsonObject{{u"error"_qs, threeLines()}})
                                          .toJson(QJsonDocument::Compact)));
    // A second sheet is opened because the first stays busy, and Generate is locked while busy.
    auto again = open({entry(u"grok-1k-low"_qs, u"xAI"_qs, true)});
    const QRect before = onScreen(again->generateButton());
    again->promptEditor()->setPlainText(u"a lighthouse"_qs);
    choice = pathIn(u"refused.png"_qs);
    again->generateButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return again->studio().message() == threeLines(); }, 10000));
    QTest::qWait(50);
    // Asserts that the error really wraps to three lines before comparing positions.
    ASSERT_EQ(again->statusText()->text().count(u'\n'), 2);
    EXPECT_EQ(onScreen(again->generateButton()), before) << "three lines";
}

// Over a window that fills its screen, the fullest sheet (own key, a reference image, a status
// of three lines) ends within the screen's free area with "Generate & Save…" whole on it; rows
// that do not fit scroll.
TEST_F(CloudStudioViewTest, TheFullestSheetFitsItsScreenWithGenerateOnIt)
{
    const Item reference = queued(u"harbour at dusk.jpg"_qs);
    state->setItems({reference});
    state->setSelection(reference.id);
    QWidget window;
    // The parent window fills the free area, so the sheet has no room to spare around it.
    window.setGeometry(window.screen()->availableGeometry());
    window.show();
    server.reply("GET", u"/api/models"_qs,
                 HttpReply::json(200, catalog({entry(u"grok-1k-low"_qs, u"xAI"_qs, true)})));
    server.reply("POST", u"/api/cloud/generate"_qs,
                 HttpReply::json(500, QJsonDocument(QJsonObject{{u"error"_qs, threeLines()}})
                                          .toJson(QJsonDocument::Compact)));
    // Parented to the window and shown with open(); the window deletes it when the test scope
    // ends.
    auto* view = new CloudStudioView(*state, environment(), &window);
    view->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() > 0; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->studio().models().isEmpty(); }, 5000));

    view->promptEditor()->setPlainText(u"a lighthouse"_qs);
    choice = pathIn(u"refused.png"_qs);
    // The error comes first on the service route; then the own-key route and the reference toggle
    // add their rows, giving the fullest sheet at once.
    view->generateButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->studio().message() == threeLines(); }, 10000));
    useOwnKey(*view);
    view->referenceToggle()->setChecked(true);
    QTest::qWait(100);

    const QRect free = view->screen()->availableGeometry();
    // frameGeometry includes the window frame, so the whole decorated sheet must lie within the
    // free area.
    EXPECT_TRUE(free.contains(view->frameGeometry())) << free.height();
    EXPECT_TRUE(free.contains(onScreen(view->generateButton())));
    EXPECT_FALSE(view->row(u"reference"_qs)->isHidden());
    EXPECT_FALSE(view->row(u"ownKey"_qs)->isHidden());
    // Scrolled or not, the rows end 20 points above the status: it never reads as one of them.
    const auto* rows = view->findChild<FittingScrollArea*>();
    ASSERT_TRUE(rows);
    // QRect::bottom() is top + height − 1, so subtracting one more gives the true gap in pixels
    // between the viewport's last row and the status.
    EXPECT_EQ(onScreen(view->statusText()).top() - onScreen(rows->viewport()).bottom() - 1, 20)
        << "rows scroll: " << (rows->verticalScrollBar()->maximum() > 0);

    // The key sheet over it fits too; its key view scrolls what it cannot show.
    view->keyButton()->click();
    ASSERT_TRUE(view->keySheet());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->keySheet()));
    QTest::qWait(50);
    // The key sheet opened over the fullest sheet must also fit within the free area, frame
    // included.
    EXPECT_TRUE(free.contains(view->keySheet()->frameGeometry())) << free.height();
    view->keySheet()->reject();
}

} // namespace
