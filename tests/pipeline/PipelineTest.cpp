/*
 * Runs Pipeline::run and its naming helpers on real files in a temporary folder per test. The
 * fixture writes sources there, either as a saved QImage or as a forged PNG whose header claims a
 * size, and runs the pipeline either with its default store or with a ModelStore aimed at a folder
 * with no models, so any step that reaches for a model throws. The tests cover size limits checked
 * before a model is needed, collision-free and case-insensitive output names, percent signs kept
 * in names, resolution kept through every format and scale, progress reports, cancellation, and
 * failed writes and moves; several end by checking that no hidden temporary file remains.
 * thrown<Error>() runs a call and returns the error of the expected type.
 */
#include "pipeline/Pipeline.h"
#include "core/CancelToken.h"
#include "core/EngineError.h"
#include "core/RegularFile.h"
#include "imageio/ImageLoader.h"
#include "imageio/ImageResolution.h"
#include "imageio/ImageWriter.h"
#include "sr/ModelStore.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class PipelineTest : public ::testing::Test {
protected:
    QString source(const QString& name, const QImage& image)
    {
        // Qt picks the format from the extension; EXPECT_TRUE records a failed save without
        // stopping, and the path is returned either way.
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    QString forged(const QString& name, quint32 width, quint32 height)
    {
        const QString path = m_dir.filePath(name);
        // Only the bytes TestSupport::forgedPng makes for the given width and height are written;
        // the limit tests use it for sizes up to 20001×15000.
        TestSupport::writeBytes(path, TestSupport::forgedPng(width, height));
        return path;
    }

    JobSettings settings(ScaleFactor scale, OutputFormat format = OutputFormat::png)
    {
        // Every other setting keeps its JobSettings default.
        JobSettings job;
        job.scale = scale;
        job.format = format;
        return job;
    }

    // Runs with a store that has no models at all: reaching for one fails loudly.
    QString runWithoutModels(const QString& path, const JobSettings& job)
    {
        // The store searches a folder this fixture never creates; progress reports are dropped.
        ModelStore empty(QStringList{m_dir.filePath("no-models")});
        return Pipeline::run(
            path, job, m_token, [](double) {}, empty);
    }

    QStringList hiddenFiles(const QString& folder)
    {
        // Temporary results are dot files, so QDir::Hidden is needed for them to be listed.
        return QDir(folder).entryList({".tolvane-*"}, QDir::Files | QDir::Hidden);
    }

    QTemporaryDir m_dir;
    CancelToken m_token;
};

template <typename Error> Error thrown(const std::function<void()>& f)
{
    // An error of another type escapes unchanged; a call that throws nothing becomes a
    // runtime_error, failing the test.
    try {
        f();
    } catch (const Error& error) {
        return error;
    }
    throw std::runtime_error("expected an error");
}

} // namespace

TEST_F(PipelineTest, HeaderSizeLimits)
{
    // 20000 × 15000 is exactly 300,000,000 pixels; 20001 × 15000 is 300,015,000 and over.
    const QString exact = forged("exact.png", 20000, 15000);
    // 300,000,000 pixels is allowed: the run gets past the limit and fails only at decoding.
    EXPECT_EQ(
        thrown<ImageError>([&] { runWithoutModels(exact, settings(ScaleFactor::x1)); }).kind(),
        ImageError::Kind::cannotRead);

    const UpscaleError over = thrown<UpscaleError>(
        [&] { runWithoutModels(forged("over.png", 20001, 15000), settings(ScaleFactor::x1)); });
    EXPECT_EQ(over.message(),
              QStringLiteral("Result would be 20001×15000 — too large. Pick a smaller scale."));

    // 2x is limited by its 4x intermediate.
    const UpscaleError twice = thrown<UpscaleError>(
        [&] { runWithoutModels(forged("big.png", 5000, 5000), settings(ScaleFactor::x2)); });
    // 5000×5000 at 2x passes through a 4x intermediate of 20000×20000 = 400,000,000 pixels; the
    // error gives that size, not the 10000×10000 result.
    EXPECT_EQ(twice.width(), 20000);
    EXPECT_EQ(twice.height(), 20000);
    // Failing on size leaves no hidden temporary file.
    EXPECT_TRUE(hiddenFiles(m_dir.path()).isEmpty());
}

TEST_F(PipelineTest, WebPSideLimitComesBeforeTheModel)
{
    // At 4x the 4100×100 strip becomes 16400×400, refused for WebP before any model is asked for.
    QImage strip(4100, 100, QImage::Format_RGBX8888);
    strip.fill(Qt::gray);
    const QString path = source("strip.png", strip);
    const ImageError webp = thrown<ImageError>(
        [&] { runWithoutModels(path, settings(ScaleFactor::x4, OutputFormat::webp)); });
    EXPECT_EQ(webp.kind(), ImageError::Kind::webpTooLarge);
    EXPECT_EQ(webp.width(), 16400);
    EXPECT_EQ(webp.height(), 400);
    // 8200 x 200 passes the limit and goes on to ask for the model.
    EXPECT_EQ(thrown<UpscaleError>([&] {
                  runWithoutModels(path, settings(ScaleFactor::x2, OutputFormat::webp));
              }).kind(),
              UpscaleError::Kind::modelMissing);
}

TEST_F(PipelineTest, NamesNeverCollide)
{
    // A .jpeg source gives a .jpg result; with photo_2x.jpg and "photo_2x 2.jpg" taken, the next
    // free number is 3.
    const QString photo = m_dir.filePath("photo.jpeg");
    for (const char* existing : {"photo_2x.jpg", "photo_2x 2.jpg"})
        TestSupport::writeBytes(m_dir.filePath(existing), "x");
    EXPECT_EQ(Pipeline::outputPath(photo, {}, ScaleFactor::x2, OutputFormat::jpeg),
              m_dir.filePath("photo_2x 3.jpg"));
    // Only the last suffix is replaced, and 1x adds no scale tag.
    EXPECT_EQ(Pipeline::outputPath(m_dir.filePath("archive.old.png"), {}, ScaleFactor::x1,
                                   OutputFormat::tiff),
              m_dir.filePath("archive.old.tiff"));
    // An output folder replaces the source's folder in the path, and 16x adds _16x.
    EXPECT_EQ(Pipeline::outputPath(photo, "/elsewhere", ScaleFactor::x16, OutputFormat::png),
              "/elsewhere/photo_16x.png");
    const QString hidden = Pipeline::temporaryPath(m_dir.filePath("photo_2x.jpg"));
    EXPECT_TRUE(QFileInfo(hidden).fileName().startsWith(".tolvane-"));
    EXPECT_TRUE(hidden.endsWith(".jpg"));
    // A 9-character prefix, a UUID in its 36-character text form, and ".jpg", with the final
    // extension kept.
    EXPECT_EQ(QFileInfo(hidden).fileName().size(), 9 + 36 + 4);
}

// A name that differs only in case is the same file on FAT and exFAT cards and on other systems'
// shares, and reads as the same file in the list.
TEST_F(PipelineTest, NamesDifferingOnlyInLetterCaseAreTaken)
{
    QImage picture(8, 6, QImage::Format_RGBX8888);
    picture.fill(Qt::darkCyan);
    const QString heic = m_dir.filePath("A.HEIC");
    // At 1x to HEIC the result would be A.heic, the source's own name apart from case, so " 2" is
    // added.
    ImageWriter::write(picture, heic, OutputFormat::heic, 0.9, false);
    const QString out = runWithoutModels(heic, settings(ScaleFactor::x1, OutputFormat::heic));
    EXPECT_EQ(out, m_dir.filePath("A 2.heic"));

    TestSupport::writeBytes(m_dir.filePath("IMG_2041.JPG"), "x");
    TestSupport::writeBytes(m_dir.filePath("img_2041 2.Jpg"), "x");
    // IMG_2041.JPG and "img_2041 2.Jpg" both count as taken, so the result is numbered 3.
    EXPECT_EQ(Pipeline::outputPath(m_dir.filePath("IMG_2041.JPG"), {}, ScaleFactor::x1,
                                   OutputFormat::jpeg),
              m_dir.filePath("IMG_2041 3.jpg"));
    // Photo_4X.PNG takes the name photo_4x.png for a 4x PNG of photo.png.
    TestSupport::writeBytes(m_dir.filePath("Photo_4X.PNG"), "x");
    EXPECT_EQ(
        Pipeline::outputPath(m_dir.filePath("photo.png"), {}, ScaleFactor::x4, OutputFormat::png),
        m_dir.filePath("photo_4x 2.png"));
}

TEST_F(PipelineTest, ConvertingBesideTheSourceNeverReplacesIt)
{
    const QString path = source("photo.png", TestSupport::alphaFixture());
    const QByteArray original = TestSupport::readBytes(path);
    std::vector<double> reports;
    // Output format `same` at 1x would reuse the source's name, so " 2" is added; the source bytes
    // stay as they were and progress is reported once, at 1.0.
    const QString out = Pipeline::run(path, settings(ScaleFactor::x1, OutputFormat::same), m_token,
                                      [&](double p) { reports.push_back(p); });
    EXPECT_EQ(out, m_dir.filePath("photo 2.png"));
    EXPECT_EQ(TestSupport::readBytes(path), original);
    EXPECT_EQ(reports, std::vector<double>{1.0});
    EXPECT_EQ(ImageLoader::load(out).size(), QSize(24, 18));
}

TEST_F(PipelineTest, EveryScaleEnlargesAndEndsAtOne)
{
    QTemporaryDir models;
    // One 4x model serves every scale; the 24×18 source gives 48×36 up to 384×288.
    ModelStore store(QStringList{TestSupport::nearestModelFolder(models.path(), "PhotoX4")});
    const QString path = source("small.png", TestSupport::alphaFixture());
    const struct {
        ScaleFactor scale;
        QSize size;
    } cases[] = {{ScaleFactor::x2, {48, 36}},
                 {ScaleFactor::x4, {96, 72}},
                 {ScaleFactor::x8, {192, 144}},
                 {ScaleFactor::x16, {384, 288}}};
    for (const auto& c : cases) {
        std::vector<double> reports;
        const QString out = Pipeline::run(
            path, settings(c.scale), m_token, [&](double p) { reports.push_back(p); }, store);
        EXPECT_EQ(ImageLoader::pixelSize(out), c.size) << rawValue(c.scale);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), 1.0);
        // Progress never goes down and ends at exactly 1.0 at every scale.
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    }
    // 8x: one tile on the source and one on the 48x36 halving, reported once on the second tile.
    std::vector<double> reports;
    Pipeline::run(
        path, settings(ScaleFactor::x8), m_token, [&](double p) { reports.push_back(p); }, store);
    EXPECT_EQ(reports, (std::vector<double>{1.0, 1.0}));
    EXPECT_TRUE(hiddenFiles(m_dir.path()).isEmpty());
}

// A print shop places a result by its stated resolution: kept at every scale, so an enlargement
// prints larger, and never invented where the source stated none.
TEST_F(PipelineTest, ResolutionIsKeptInEveryFormatAtEveryScale)
{
    QTemporaryDir models;
    ModelStore store(QStringList{TestSupport::nearestModelFolder(models.path(), "PhotoX4")});
    QImage picture = TestSupport::opaqueFixture(16, 12);
    // dotsPerMeter(300) is 300 × 39.37 rounded, about 11811, for PNG, JPEG and TIFF sources alike.
    picture.setDotsPerMeterX(ImageResolution::dotsPerMeter(300));
    picture.setDotsPerMeterY(ImageResolution::dotsPerMeter(300));
    QStringList stated;
    for (const char* extension : {"png", "jpg", "tif"})
        stated << source(QStringLiteral("stated.") + extension, picture);
    const QString unstated = m_dir.filePath("unstated.png");
    // A 2×1 8-bit RGB PNG of six samples and no pHYs chunk, so it states no resolution.
    TestSupport::writeBytes(unstated, TestSupport::plainPng(2, 1, 8, 2, QByteArray(6, '\x40')));

    // 2 scales × 6 formats, with 3 stated sources and 1 unstated each: 48 runs.
    for (ScaleFactor scale : {ScaleFactor::x1, ScaleFactor::x4})
        for (OutputFormat format : {OutputFormat::same, OutputFormat::png, OutputFormat::jpeg,
                                    OutputFormat::tiff, OutputFormat::webp, OutputFormat::heic}) {
            for (const QString& path : stated) {
                const QString out = Pipeline::run(
                    path, settings(scale, format), m_token, [](double) {}, store);
                const std::string what = out.toStdString();
                EXPECT_EQ(ImageResolution::of(RegularFile(out)), QSizeF(300, 300)) << what;
                // Formats Qt reads the resolution of agree.
                if (format != OutputFormat::webp && format != OutputFormat::heic) {
                    // Qt reads no density from WebP or HEIC, so only the other formats are
                    // checked; 11811 dots per metre × 0.0254 rounds to 300.
                    EXPECT_EQ(std::lround(QImageReader(out).read().dotsPerMeterX() * 0.0254), 300)
                        << what;
                }
            }
            const QString out = Pipeline::run(
                unstated, settings(scale, format), m_token, [](double) {}, store);
            EXPECT_EQ(ImageResolution::of(RegularFile(out)), std::nullopt) << out.toStdString();
        }
}

TEST_F(PipelineTest, CancellationLeavesNothingBehind)
{
    QTemporaryDir models;
    ModelStore store(QStringList{TestSupport::nearestModelFolder(models.path(), "PhotoX4")});
    // At 600 pixels wide the source is cut into three tiles for the model.
    QImage wide(600, 10, QImage::Format_RGBX8888); // three tiles
    wide.fill(Qt::darkGreen);
    const QString path = source("wide.png", wide);
    const QStringList before = TestSupport::entries(m_dir.path());

    // A token cancelled before the run starts makes it throw without writing.
    CancelToken stopped;
    stopped.cancel();
    EXPECT_THROW(Pipeline::run(
                     path, settings(ScaleFactor::x4), stopped, [](double) {}, store),
                 UpscaleError);

    CancelToken midway;
    // Cancels at the first progress report, after the first tile, so the run stops part way.
    const UpscaleError error = thrown<UpscaleError>([&] {
        Pipeline::run(
            path, settings(ScaleFactor::x4), midway, [&](double) { midway.cancel(); }, store);
    });
    EXPECT_TRUE(isCancellation(error));
    // The folder lists exactly what it held before: no result and no temporary file.
    EXPECT_EQ(TestSupport::entries(m_dir.path()), before);
}

TEST_F(PipelineTest, VectorOutputIgnoresTheScaleAndNeedsNoModel)
{
    const QString path = source("logo.png", TestSupport::alphaFixture());
    // The 16x scale is ignored: the name gets no scale tag, and the run succeeds with no models.
    const QString out = runWithoutModels(path, settings(ScaleFactor::x16, OutputFormat::svg));
    EXPECT_EQ(out, m_dir.filePath("logo.svg"));
    EXPECT_TRUE(TestSupport::readBytes(out).startsWith("<?xml") ||
                TestSupport::readBytes(out).startsWith("<svg"));
}

TEST_F(PipelineTest, FailedWritesNameTheResultAndLeaveNothing)
{
    // A full disk: every format fails with the final name, and the folder holds only the source.
    const QString path = source("race.png", TestSupport::noiseFixture(200, 150, true));
    const QString out = m_dir.filePath("out");
    QDir().mkpath(out);
    for (OutputFormat format : {OutputFormat::png, OutputFormat::jpeg, OutputFormat::tiff,
                                OutputFormat::webp, OutputFormat::heic, OutputFormat::svg}) {
        JobSettings job = settings(ScaleFactor::x1, format);
        job.outputFolder = out;
        try {
            // The limit lives only inside the try block, so the listing below runs without it.
            const TestSupport::FileSizeLimit limit(2048);
            runWithoutModels(path, job);
            ADD_FAILURE() << rawValue(format).toStdString() << " reported success";
        } catch (const ImageError& error) {
            // The message names the final file, not the hidden temporary one.
            EXPECT_EQ(error.message(), "Can't write race." + fileExtension(format));
        }
        EXPECT_EQ(TestSupport::entries(out), QStringList()) << rawValue(format).toStdString();
    }

    // A folder that does not exist.
    JobSettings job = settings(ScaleFactor::x1, OutputFormat::tiff);
    // A folder that doesn't exist gives the same message as a full disk.
    job.outputFolder = m_dir.filePath("missing");
    EXPECT_EQ(thrown<ImageError>([&] { runWithoutModels(path, job); }).message(),
              "Can't write race.tiff");
}

TEST_F(PipelineTest, MoveConflictsLeaveNoHiddenFile)
{
    // A file appears under the chosen name while the result is being written.
    const QString path = source("race.png", TestSupport::alphaFixture());
    const QString taken = m_dir.filePath("race.svg");
    const PlatformError conflict = thrown<PlatformError>([&] {
        // The first progress report writes race.svg, so the name is free when chosen but taken
        // when the result is moved into place; the file written here keeps its contents.
        Pipeline::run(path, settings(ScaleFactor::x1, OutputFormat::svg), m_token, [&](double) {
            if (!QFile::exists(taken))
                TestSupport::writeBytes(taken, "mine");
        });
    });
    EXPECT_EQ(conflict.message(),
              "Couldn't save race.svg because an item with that name already exists.");
    EXPECT_EQ(TestSupport::readBytes(taken), "mine");
    EXPECT_TRUE(hiddenFiles(m_dir.path()).isEmpty());
}

// Stems are the user's text: placeholders in them are never filled in.
TEST_F(PipelineTest, NamesKeepPercentSignsInStems)
{
    // Existing names with percent signs must be read literally for collisions to be found:
    // a%2Cb.jpg at 2x meets a%2Cb_2x.png and moves on to " 2".
    for (const char* existing : {"a%2Cb_2x.png", "q%1x.tiff", "%%.png"})
        TestSupport::writeBytes(m_dir.filePath(existing), "x");
    EXPECT_EQ(
        Pipeline::outputPath(m_dir.filePath("a%2Cb.jpg"), {}, ScaleFactor::x2, OutputFormat::png),
        m_dir.filePath("a%2Cb_2x 2.png"));
    EXPECT_EQ(
        Pipeline::outputPath(m_dir.filePath("q%1x.png"), {}, ScaleFactor::x1, OutputFormat::tiff),
        m_dir.filePath("q%1x 2.tiff"));
    EXPECT_EQ(
        Pipeline::outputPath(m_dir.filePath("%%.webp"), {}, ScaleFactor::x1, OutputFormat::png),
        m_dir.filePath("%% 2.png"));
    // %1%2 comes out unchanged, with no placeholder filled in.
    EXPECT_EQ(
        Pipeline::outputPath(m_dir.filePath("%1%2.png"), {}, ScaleFactor::x16, OutputFormat::png),
        m_dir.filePath("%1%2_16x.png"));
}

TEST_F(PipelineTest, HeicShapeLimitComesBeforeTheModel)
{
    // At 4x the 4096×1 line becomes 16384×4, refused for HEIC by its shape.
    QImage line(4096, 1, QImage::Format_RGBX8888);
    line.fill(Qt::gray);
    const QString path = source("line.png", line);
    const ImageError thin = thrown<ImageError>(
        [&] { runWithoutModels(path, settings(ScaleFactor::x4, OutputFormat::heic)); });
    EXPECT_EQ(thin.kind(), ImageError::Kind::heicShape);
    EXPECT_EQ(thin.width(), 16384);
    EXPECT_EQ(thin.height(), 4);
    // At its own size it fits.
    EXPECT_EQ(ImageLoader::pixelSize(
                  runWithoutModels(path, settings(ScaleFactor::x1, OutputFormat::heic))),
              QSize(4096, 1));
    EXPECT_TRUE(hiddenFiles(m_dir.path()).isEmpty());
}

TEST_F(PipelineTest, HeicAndJpegSideLimitsComeBeforeTheModel)
{
    // Each case is 4x: 8200 → 32800 and 17500 → 70000 exceed HEIC's 32768; 16400 → 65600 exceeds
    // JPEG's 65500.
    const struct {
        QSize source;
        ScaleFactor scale;
        OutputFormat format;
        ImageError::Kind kind;
        QString message;
    } cases[] = {
        {QSize(8200, 100), ScaleFactor::x4, OutputFormat::heic, ImageError::Kind::heicTooLarge,
         "HEIC max is 32768 px per side (result is 32800×400). Pick PNG/TIFF or a smaller scale."},
        {QSize(17500, 16), ScaleFactor::x4, OutputFormat::heic, ImageError::Kind::heicTooLarge,
         "HEIC max is 32768 px per side (result is 70000×64). Pick PNG/TIFF or a smaller scale."},
        {QSize(16400, 10), ScaleFactor::x4, OutputFormat::jpeg, ImageError::Kind::jpegTooLarge,
         "JPEG max is 65500 px per side (result is 65600×40). Pick PNG/TIFF or a smaller scale."},
    };
    for (const auto& c : cases) {
        QImage strip(c.source, QImage::Format_RGBX8888);
        strip.fill(Qt::gray);
        // Every case rewrites the same strip.png in the test's folder.
        const QString path = source("strip.png", strip);
        const ImageError error =
            thrown<ImageError>([&] { runWithoutModels(path, settings(c.scale, c.format)); });
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.message(), c.message);
    }
    // None of the refused runs leaves a hidden temporary file behind.
    EXPECT_TRUE(hiddenFiles(m_dir.path()).isEmpty());
}
