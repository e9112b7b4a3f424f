/*
 * Drives CloudStudio through the StudioTest fixture: a local server that answers replies queued
 * per method and path, a chooser that answers with `choice` and records its calls in chooserCalls,
 * and settings where a pending job is kept under cloudJob and cloudDestination. Each test calls
 * generate(), resume() or load(), waits for the controller to go idle, then checks the message,
 * the requests the server saw, the files in the folder and what settings remember. The tests cover
 * refusals made before any request, polling of a job's result, saving as PNG, and a job that
 * outlives its controller so a later resume() fetches the same result without submitting again.
 */
#include "StudioFixture.h"
#include "TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>

using namespace TestSupport;

namespace {

// Shown when the prompt is refused for its size, before the chooser is asked.
const QString promptRule = u"Enter a prompt of up to 4,096 UTF-8 bytes."_qs;
const QString newName = u"Choose a new filename so existing images stay intact."_qs;

} // namespace

TEST_F(StudioTest, PromptIsCheckedInUtf8BytesBeforeTheChooser)
{
    auto studio = makeStudio();
    // Two UTF-8 bytes per character puts this prompt exactly on the limit, so it is accepted and
    // reaches the chooser.
    const QString accepted(2048, u'\u00E9'); // 4,096 bytes
    studio->generate(accepted, model(), std::nullopt, false, {});
    // The chooser is asked once, with a suggested file name and a sentence saying why; `choice` is
    // unset, so it answers as a cancelled chooser.
    ASSERT_EQ(chooserCalls.size(), 1);
    EXPECT_EQ(chooserCalls[0].first, u"Tolvane-AI-1700000000.png"_qs);
    EXPECT_EQ(chooserCalls[0].second,
              u"Choose where to save a new image before generation begins."_qs);
    EXPECT_TRUE(studio->message().isNull()); // a cancelled chooser changes nothing

    // One trailing space makes 4,097 bytes: surrounding spaces count toward the limit, and the
    // prompt is refused without asking the chooser.
    studio->generate(accepted + u' ', model(), std::nullopt, false, {});
    EXPECT_EQ(studio->message(), promptRule);
    // A prompt of only whitespace, the ideographic space included, is refused too; the chooser
    // count stays at 1.
    studio->generate(u" \n\t\u3000 "_qs, model(), std::nullopt, false, {});
    EXPECT_EQ(chooserCalls.size(), 1);
    EXPECT_FALSE(studio->isBusy());
    // The wait gives any stray request time to reach the server before its count is checked.
    QTest::qWait(20);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(StudioTest, RefusesOriginalsAndAnythingThatExists)
{
    QDir(folder.path()).mkpath(u"sub/folder"_qs);
    writeBytes(pathIn(u"taken.png"_qs), "x");
    const QString original = pathIn(u"queued.png"_qs);
    auto studio = makeStudio();
    // Paths that reach the original through "." or "..", an existing file and an existing folder
    // are each refused with the same message.
    for (const QString& chosen :
         {folder.path() + u"/./queued.png"_qs, folder.path() + u"/sub/../queued.png"_qs,
          pathIn(u"taken.png"_qs), pathIn(u"sub/folder"_qs)}) {
        choice = chosen;
        studio->generate(u"a fox"_qs, model(), std::nullopt, false, {original});
        EXPECT_EQ(studio->message(), newName) << chosen.toStdString();
        EXPECT_FALSE(studio->isBusy());
    }
    QTest::qWait(20);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(readBytes(pathIn(u"taken.png"_qs)), "x");
    // A refused destination leaves no job behind to resume.
    EXPECT_FALSE(settings->contains(u"cloudJob"_qs));
}

TEST_F(StudioTest, OversizedReferenceFailsBeforeAnyRequest)
{
    // Random opaque pixels barely compress, so the saved PNG is too big to upload; the fixed seed
    // makes each run the same image.
    QImage noise(1024, 1024, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate() | 0xFF000000u);
    const QString reference = pathIn(u"noise.png"_qs);
    ASSERT_TRUE(noise.save(reference));
    choice = pathIn(u"new.png"_qs);
    auto studio = makeStudio();
    QSignalSpy messages(studio.get(), &CloudStudio::messageChanged);
    studio->generate(u"a fox"_qs, model(), reference, false, {});
    // Preparing the reference happens after generate() returns, with the controller already busy,
    // and "Preparing" is its first message.
    EXPECT_TRUE(studio->isBusy());
    waitIdle(*studio);
    EXPECT_EQ(messages.value(0).value(0).toString(), u"Preparing your image\u2026"_qs);
    EXPECT_EQ(studio->message(),
              u"This image could not be prepared for upload. Try a smaller image."_qs);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_FALSE(settings->contains(u"cloudJob"_qs));
    EXPECT_TRUE(studio->resumeJob().isNull());
}

TEST_F(StudioTest, UncertainJobStaysRecoverableAcrossControllers)
{
    // "uncertain" means the job may exist, so its id and destination are kept for a later Check
    // Result.
    server.reply("POST", "/api/cloud/generate", HttpReply::json(200, R"({"status":"uncertain"})"));
    choice = pathIn(u"new.png"_qs);
    auto studio = makeStudio();
    studio->generate(u"  a fox  "_qs, model(), std::nullopt, false, {});
    waitIdle(*studio);
    EXPECT_EQ(studio->message(), u"The provider could not confirm this request."_qs);
    const QString job = studio->resumeJob();
    // The job id is 36 characters and lower case.
    EXPECT_EQ(job.size(), 36);
    EXPECT_EQ(job, job.toLower());
    EXPECT_EQ(settings->value(u"cloudJob"_qs).toString(), job);
    EXPECT_EQ(settings->value(u"cloudDestination"_qs).toString(),
              QUrl::fromLocalFile(*choice).toString());

    // The prompt is sent untrimmed, with the job id the controller made, so the server can match a
    // resumed request to it.
    const QJsonObject sent = QJsonDocument::fromJson(server.requests().value(0).body).object();
    EXPECT_EQ(sent,
              (QJsonObject{{"job_id", job}, {"model", "grok-1k-low"}, {"prompt", "  a fox  "}}));

    // A second controller reads the job back from settings alone and starts idle.
    auto restored = makeStudio();
    EXPECT_EQ(restored->resumeJob(), job);
    EXPECT_FALSE(restored->isBusy());
    server.reply("POST", "/api/cloud/result",
                 HttpReply::json(200, R"({"status":"failed","error":"Quota"})"));
    restored->resume();
    waitIdle(*restored);
    // A failed status shows the server's error text, and the job stays remembered afterwards.
    EXPECT_EQ(restored->message(), u"Quota"_qs);
    EXPECT_EQ(server.requests("POST", "/api/cloud/result").value(0).body,
              QJsonDocument(QJsonObject{{"job_id", job}}).toJson(QJsonDocument::Compact));
    EXPECT_EQ(restored->resumeJob(), job);
}

TEST_F(StudioTest, NeverFinishingJobStopsAfterFortyEightRequests)
{
    server.reply("POST", "/api/cloud/generate", HttpReply::json(200, R"({"status":"queued"})"));
    // Every result request answers "running", so polling must end on its own: after 48 requests it
    // stops with a message, keeps the job and writes no file.
    server.reply("POST", "/api/cloud/result", HttpReply::json(200, R"({"status":"running"})"));
    choice = pathIn(u"new.png"_qs);
    auto studio = makeStudio();
    studio->generate(u"a fox"_qs, model(), std::nullopt, false, {});
    waitIdle(*studio);
    EXPECT_EQ(server.requests("POST", "/api/cloud/result").size(), 48);
    EXPECT_EQ(
        studio->message(),
        u"This request is taking longer than expected. Use Check Result; it will not submit or charge another generation."_qs);
    EXPECT_TRUE(settings->contains(u"cloudJob"_qs));
    EXPECT_TRUE(settings->contains(u"cloudDestination"_qs));
    EXPECT_FALSE(QFileInfo::exists(*choice));
    // Only a finished job reloads the model catalogue; here it is never asked.
    EXPECT_EQ(server.requests("GET", "/api/models").size(), 0);
}

TEST_F(StudioTest, CompletedJpegIsSavedAsPngAfterUnfinishedAnswers)
{
    const QImage picture = opaqueFixture(48, 32);
    server.reply("POST", "/api/cloud/generate", HttpReply::json(200, R"({"status":"queued"})"));
    // Replies are used in order: "completed" without an image counts as unfinished, then
    // "running", then the image, so three result requests are made.
    server.reply("POST", "/api/cloud/result", HttpReply::json(200, R"({"status":"completed"})"));
    server.reply("POST", "/api/cloud/result", HttpReply::json(200, R"({"status":"running"})"));
    server.reply("POST", "/api/cloud/result",
                 HttpReply::json(200, "{\"status\":\"completed\"," +
                                          imageJson("image_base64", picture, "jpeg") + "}"));
    server.reply("GET", "/api/models", HttpReply::json(200, R"({"models":[]})"));
    choice = pathIn(u"new.png"_qs);
    auto studio = makeStudio();
    int catalogRequestsWhenIdle = -1;
    // Records how many catalogue requests were made at the moment the controller turns idle, so
    // the reload is seen to finish first.
    QObject::connect(studio.get(), &CloudStudio::isBusyChanged, [&](bool busy) {
        if (!busy)
            catalogRequestsWhenIdle = int(server.requests("GET", "/api/models").size());
    });
    studio->generate(u"a fox"_qs, model(), std::nullopt, false, {});
    waitIdle(*studio);

    EXPECT_EQ(studio->message(), u"Your image is saved."_qs);
    EXPECT_EQ(studio->outputURL(), *choice);
    EXPECT_EQ(catalogRequestsWhenIdle, 1);
    EXPECT_EQ(server.requests("POST", "/api/cloud/result").size(), 3);
    EXPECT_TRUE(studio->resumeJob().isNull());
    EXPECT_FALSE(settings->contains(u"cloudJob"_qs));
    EXPECT_FALSE(settings->contains(u"cloudDestination"_qs));
    EXPECT_TRUE(readBytes(*choice).startsWith("\x89PNG"));
    EXPECT_EQ(QImage(*choice).size(), picture.size());
    // The JPEG is stored as a PNG of the same size, and no temporary file is left in the folder.
    EXPECT_EQ(entries(folder.path()), (QStringList{u"new.png"_qs, u"settings.ini"_qs}));
}

TEST_F(StudioTest, DestinationTakenMeanwhileIsLeftAlone)
{
    server.reply("POST", "/api/cloud/generate", HttpReply::json(200, R"({"status":"queued"})"));
    // The destination file appears while the result is fetched, after the chooser had found the
    // name free.
    server.handle("POST", "/api/cloud/result", [this](const HttpRequest&) {
        writeBytes(*choice, "someone else's file");
        return HttpReply::json(200, "{\"status\":\"completed\"," +
                                        imageJson("image_base64", alphaFixture(), "png") + "}");
    });
    choice = pathIn(u"new.png"_qs);
    auto studio = makeStudio();
    studio->generate(u"a fox"_qs, model(), std::nullopt, false, {});
    waitIdle(*studio);
    EXPECT_EQ(
        studio->message(),
        u"The result could not be saved. Check whether the destination already exists or is still available."_qs);
    // The other file is not overwritten, and the job stays kept so it can still be resumed
    // elsewhere.
    EXPECT_EQ(readBytes(*choice), "someone else's file");
    EXPECT_EQ(entries(folder.path()), (QStringList{u"new.png"_qs, u"settings.ini"_qs}));
    EXPECT_TRUE(settings->contains(u"cloudJob"_qs));
    EXPECT_TRUE(studio->outputURL().isNull());
}

TEST_F(StudioTest, ResumeNeedsAJobAndAnIdleController)
{
    auto studio = makeStudio();
    // Without a remembered job resume() does nothing and says nothing.
    studio->resume();
    EXPECT_FALSE(studio->isBusy());
    EXPECT_TRUE(studio->message().isNull());

    settings->setValue(u"cloudJob"_qs, u"job-1"_qs);
    settings->setValue(u"cloudDestination"_qs, pathIn(u"later.png"_qs)); // a plain path is read too
    // The stalled reply keeps the first resume() busy, so the second call must send nothing.
    server.reply("POST", "/api/cloud/result", HttpReply::stall());
    auto restored = makeStudio();
    restored->resume();
    ASSERT_TRUE(server.waitForRequests(1));
    restored->resume();
    QTest::qWait(30);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(StudioTest, LoadKeepsModelsWhenTheCatalogIsUnavailable)
{
    auto studio = makeStudio();
    server.reply(
        "GET", "/api/models",
        HttpReply::json(
            200,
            R"({"models":[{"id":"m","name":"M","provider":"p","credits":1,"available":false,"resolution":"1k","quality":"high"}]})"));
    bool done = false;
    studio->load([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    ASSERT_EQ(studio->models().size(), 1);
    EXPECT_TRUE(studio->message().isNull());

    // Each reload resets the server, so the request checks that follow see only that load's
    // requests.
    const auto reload = [&](const HttpReply& reply) {
        server.reset();
        server.reply("GET", "/api/models", reply);
        done = false;
        studio->load([&] { done = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
        EXPECT_EQ(studio->models().size(), 1);
    };
    // A 404 keeps the earlier models and shows no message.
    reload(HttpReply::json(404, R"({"models":[]})"));
    EXPECT_TRUE(studio->message().isNull());
    // A redirect loop is no answer: the transfer failed.
    reload(HttpReply::redirect(302, server.url(u"/api/models"_qs).toEncoded()));
    EXPECT_EQ(studio->message(), u"The server redirected the request too many times."_qs);
    EXPECT_GT(server.requestCount(), 2);
    // A model that lacks its other fields is refused as missing data, and the earlier model stays.
    reload(HttpReply::json(200, R"({"models":[{"id":"m"}]})"));
    EXPECT_EQ(studio->message(), u"The data couldn\u2019t be read because it is missing."_qs);
    EXPECT_EQ(server.requests().value(0).method, "GET");
    EXPECT_TRUE(server.requests().value(0).body.isEmpty());
    EXPECT_FALSE(studio->isBusy());
}

// The catalogue is a plain GET: no account token, so a keyring that never answers cannot hold it.
TEST_F(StudioTest, TheCatalogueNeverWaitsForTheKeyring)
{
    // The keyring stays silent for the whole test, yet the catalogue must arrive within 10
    // seconds.
    SilentKeyring silent(30000);
    server.reply("GET", "/api/models",
                 HttpReply::json(200, R"({"models":[{"id":"m","name":"M","provider":"p",)"
                                      R"("credits":1,"available":true,"resolution":"1k",)"
                                      R"("quality":"high"}]})"));
    CloudStudio studio(environment());
    ASSERT_TRUE(loaded(studio, 10000));
    EXPECT_EQ(studio.models().size(), 1);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_FALSE(server.requests()[0].hasHeader("Authorization"));
    EXPECT_EQ(silent.store->callsOnGuiThread(), 0);
}

TEST_F(StudioTest, ResumeSavesWhereTheJobWasMeantToGo)
{
    // A stored key lets the later generation use the user's own key.
    storeKey(("xai-" + QByteArray(30, 'k')));
    server.reply("POST", "/api/cloud/generate", HttpReply::json(200, R"({"status":"uncertain"})"));
    choice = pathIn(u"job.png"_qs);
    auto studio = makeStudio();
    studio->generate(u"a fox"_qs, model(), std::nullopt, false, {});
    waitIdle(*studio);
    ASSERT_FALSE(studio->resumeJob().isNull());

    // A later generation with the user's own key goes elsewhere.
    server.reply("POST", "/v1/images/generations",
                 HttpReply::json(200, "{\"data\":[{" +
                                          imageJson("b64_json", alphaFixture(), "png") + "}]}"));
    choice = pathIn(u"other.png"_qs);
    // The own-key generation runs while the cloud job is still pending and writes only other.png.
    studio->generate(u"a cat"_qs, model(), std::nullopt, true, {});
    waitIdle(*studio);
    ASSERT_TRUE(QFileInfo::exists(pathIn(u"other.png"_qs)));

    server.reply("POST", "/api/cloud/result",
                 HttpReply::json(200, "{\"status\":\"completed\"," +
                                          imageJson("image_base64", opaqueFixture(8, 8), "png") +
                                          "}"));
    // resume() saves to the job's own remembered destination, job.png, not the last chosen one.
    studio->resume();
    waitIdle(*studio);
    EXPECT_EQ(studio->message(), u"Your image is saved."_qs);
    EXPECT_EQ(QImage(pathIn(u"job.png"_qs)).size(), QSize(8, 8));
    EXPECT_EQ(QImage(pathIn(u"other.png"_qs)).size(), alphaFixture().size());
}

TEST_F(StudioTest, RememberedDestinationSurvivesARestartWithUnusualNames)
{
    server.reply("POST", "/api/cloud/generate", HttpReply::json(200, R"({"status":"uncertain"})"));
    // Spaces, "#", "?", "é" and "%41" must survive being remembered as a URL and read back; "%41"
    // would become "A" if the text were decoded once too often.
    choice = pathIn(u"a b#1 %41 \u00E9?.png"_qs);
    auto first = makeStudio();
    first->generate(u"a fox"_qs, model(), std::nullopt, false, {});
    waitIdle(*first);
    // Destroying the first controller leaves only the settings to carry the job over.
    first.reset();

    server.reply("POST", "/api/cloud/result",
                 HttpReply::json(200, "{\"status\":\"completed\"," +
                                          imageJson("image_base64", alphaFixture(), "png") + "}"));
    auto restored = makeStudio();
    restored->resume();
    waitIdle(*restored);
    EXPECT_EQ(restored->message(), u"Your image is saved."_qs);
    EXPECT_EQ(restored->outputURL(), *choice);
    EXPECT_TRUE(QFileInfo::exists(*choice));
}
