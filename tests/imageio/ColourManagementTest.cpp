/*
 * Checks that ImageLoader and IccTransform convert pictures that carry ICC profiles into sRGB.
 * Each result is compared with a littleCMS conversion of the same samples, built by the
 * IccFixtures helpers, using the mean and largest channel difference. Fixtures go into a temporary
 * directory and are read back by path, from memory and as thumbnails, so every loading route is
 * measured against one reference. Tables QColorSpace cannot parse, CMYK press profiles, grey,
 * alpha, EXIF turning and each QImage pixel layout are covered. So are the cases that must stay
 * with Qt's own reader or refuse the profile.
 */
#include "imageio/IccTransform.h"
#include "imageio/ImageLoader.h"
#include "imageio/PixelBuffer.h"

#include "IccFixtures.h"
#include "TestSupport.h"

#include <QColorSpace>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace IccFixtures;

namespace {

// 64 by 48 is a whole number of the fixtures' 8-pixel patches: 8 across and 6 down.
constexpr int width = 64;
constexpr int height = 48;

// Writes the bytes under name in dir and returns the path, so the loader's file route reads
// exactly these bytes.
QString saved(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    TestSupport::writeBytes(path, bytes);
    return path;
}

// What a managed reader must show for a file and what it showed, judged the way a user would:
// over the whole picture.
void expectManaged(const QImage& loaded, const QImage& reference, double meanLevels,
                   int largestLevels, const std::string& what)
{
    // Sizes must match before difference() is trusted, since that function reports 255 for any
    // size mismatch.
    ASSERT_EQ(loaded.size(), reference.size()) << what;
    // Every managed result must be tagged sRGB, not just hold sRGB values.
    EXPECT_EQ(loaded.colorSpace(), sRGB()) << what;
    // Both limits are in 0…255 levels per channel: the mean is averaged over every channel of
    // every pixel, and the largest is the worst single channel anywhere.
    const Difference d = difference(loaded, reference);
    EXPECT_LE(d.mean, meanLevels) << what;
    EXPECT_LE(d.largest, largestLevels) << what;
}

} // namespace

// Lookup-table profiles, which QColorSpace cannot hold, convert in every format that carries them.
TEST(ColourManagement, LookupTableProfilesConvertInEveryFormat)
{
    const QByteArray profile = lutRgbProfile();
    // Guards the premise: if Qt could hold this table profile, a pass would not prove the loader
    // converts through its own colour management.
    ASSERT_FALSE(QColorSpace::fromIccProfile(profile).isValid());
    const QByteArray rgb = patches(width, height, 3);
    // The reference is the littleCMS conversion of the raw samples, independent of any codec.
    const QImage reference = managed(rgb, width, height, 3, profile);
    QTemporaryDir dir;
    // Each entry carries its own largest-level limit, because lossless and lossy formats differ in
    // how far single pixels may stray.
    const struct {
        const char* name;
        QByteArray bytes;
        int largest; // lossy codecs blur the patches' edges
    } files[] = {{"lut.png", png(rgb, width, height, 3, profile), 1},
                 {"lut.jpg", jpeg(rgb, width, height, 3, profile), 8},
                 {"lut.tif", tiff(rgb, width, height, 3, profile), 1},
                 {"lut.webp", webp(rgb, width, height, profile), 1},
                 {"lut.heic", heif(rgb, width, height, profile), 8}};
    // Each format is checked three ways: from the file, from the bytes in memory, and as a
    // thumbnail.
    for (const auto& file : files) {
        const QString path = saved(dir, file.name, file.bytes);
        expectManaged(ImageLoader::load(path), reference, 1.5, file.largest, file.name);
        expectManaged(ImageLoader::decodeData(file.bytes), reference, 1.5, file.largest,
                      std::string(file.name) + " in memory");
        // The thumbnail is compared with a smooth scaling of the reference to the thumbnail's own
        // size, with looser limits of 3 mean and 40 largest, since two different scalers disagree
        // at patch edges.
        const QImage thumbnail = ImageLoader::thumbnail(path, 32);
        expectManaged(
            thumbnail,
            reference.scaled(thumbnail.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 3,
            40, std::string(file.name) + " thumbnail");
    }
}

TEST(ColourManagement, GreyLookupTablesAndAlphaConvertToo)
{
    QTemporaryDir dir;
    const QByteArray grey = lutGreyProfile();
    // As above, the grey table must be one QColorSpace rejects, or the test would not exercise the
    // loader's own path.
    ASSERT_FALSE(QColorSpace::fromIccProfile(grey).isValid());
    const QByteArray levels = patches(width, height, 1);
    const QImage greyReference = managed(levels, width, height, 1, grey);
    // PNG, JPEG and TIFF are the formats whose fixtures here take one-channel samples.
    for (const auto& [name, bytes] :
         {std::pair{"grey.png", png(levels, width, height, 1, grey)},
          std::pair{"grey.jpg", jpeg(levels, width, height, 1, grey)},
          std::pair{"grey.tif", tiff(levels, width, height, 1, grey)}}) {
        const QImage loaded = ImageLoader::load(saved(dir, name, bytes));
        // Conversion must keep a grey file grey rather than widening it to colour.
        EXPECT_TRUE(loaded.isGrayscale()) << name;
        expectManaged(loaded, greyReference, 1.5, 3, name);
    }

    // Alpha passes through untouched.
    const QByteArray rgb = patches(width, height, 3);
    QByteArray rgba;
    for (int i = 0; i < width * height; ++i)
        rgba += rgb.mid(3 * i, 3) + char(i % width * 4);
    const QImage loaded = ImageLoader::load(
        saved(dir, "alpha.png", png(rgba, width, height, 3, lutRgbProfile(), true)));
    ASSERT_TRUE(loaded.hasAlphaChannel());
    const QImage reference = managed(rgb, width, height, 3, lutRgbProfile());
    // Converting to a straight, non-premultiplied layout lets the colour be compared with the
    // opaque reference directly.
    const QImage straight = loaded.convertToFormat(QImage::Format_RGBA8888);
    // Sampling starts at column 1 because column 0 has alpha 0, where no colour survives to
    // compare; steps of 7 rows and 5 columns cover the picture sparsely.
    for (int y = 0; y < height; y += 7)
        for (int x = 1; x < width; x += 5) {
            // The alpha must equal the value written, exactly.
            ASSERT_EQ(straight.pixelColor(x, y).alpha(), x * 4) << x;
            const QColor want = reference.pixelColor(x, y);
            const QColor got = straight.pixelColor(x, y);
            EXPECT_NEAR(got.red(), want.red(), 1) << x << "," << y;
            EXPECT_NEAR(got.green(), want.green(), 1) << x << "," << y;
            EXPECT_NEAR(got.blue(), want.blue(), 1) << x << "," << y;
        }
}

// Print shops' CMYK JPEGs carry their press profile; Qt alone ignores it.
TEST(ColourManagement, CmykJpegWithItsProfileConvertsThroughIt)
{
    const QByteArray profile = cmykProfile();
    const QByteArray ink = patches(width, height, 4);
    // The reference runs the four ink channels through the press profile with littleCMS.
    const QImage reference = managed(ink, width, height, 4, profile);
    const QByteArray bytes = jpeg(ink, width, height, 4, profile);
    QTemporaryDir dir;
    const QString path = saved(dir, "press.jpg", bytes);
    // pixelSize must report the stored size without decoding the whole picture.
    EXPECT_EQ(ImageLoader::pixelSize(path), QSize(width, height));
    expectManaged(ImageLoader::load(path), reference, 1.5, 6, "file");
    expectManaged(ImageLoader::decodeData(bytes), reference, 1.5, 6, "in memory");
    const QImage thumbnail = ImageLoader::thumbnail(path, 32);
    // 32 is half of 64, and 24 half of 48.
    ASSERT_EQ(thumbnail.size(), QSize(32, 24)); // libjpeg's half-size decode
    expectManaged(thumbnail,
                  reference.scaled(32, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 3, 40,
                  "thumbnail");

    // Turned by its EXIF orientation like every other JPEG.
    const QByteArray exif = QByteArray("Exif\0\0", 6) +
                            QByteArray::fromHex("4d4d002a000000080001011200030000000100060000"
                                                "00000000");
    // An APP1 marker whose length field counts its own two bytes plus the payload, written
    // big-endian.
    QByteArray segment = QByteArray::fromHex("ffe1");
    segment.append(char((exif.size() + 2) >> 8)).append(char((exif.size() + 2) & 0xff));
    // The segment goes right after the first two bytes, the JPEG start marker, so it precedes the
    // rest of the file unchanged.
    const QString turned = saved(dir, "turned.jpg", bytes.left(2) + segment + exif + bytes.mid(2));
    // The turn swaps the sides: 64 by 48 stored becomes 48 by 64 shown, both in pixelSize and in
    // the loaded picture.
    EXPECT_EQ(ImageLoader::pixelSize(turned), QSize(height, width));
    const QImage upright = ImageLoader::load(turned);
    ASSERT_EQ(upright.size(), QSize(height, width));
    // The expected picture is the reference turned 90 degrees clockwise.
    expectManaged(upright, reference.transformed(QTransform().rotate(90)), 1.5, 6, "turned");
}

TEST(ColourManagement, CmykTiffWithItsProfileConvertsThroughIt)
{
    const QByteArray profile = cmykProfile();
    // 71 columns leave 7 past four whole 16-pixel tiles, so the last tile column is only partly
    // filled.
    const QByteArray ink = patches(width + 7, height, 4); // tiles of 16 overhang the edge
    const QImage reference = managed(ink, width + 7, height, 4, profile);
    QTemporaryDir dir;
    // Both TIFF layouts are written under the same name, each overwriting the last.
    for (const bool tiled : {false, true}) {
        const QString path =
            saved(dir, "press.tif", tiff(ink, width + 7, height, 4, profile, tiled));
        // Limits are much tighter than for JPEG, since TIFF stores the samples losslessly.
        expectManaged(ImageLoader::load(path), reference, 0.1, 1, tiled ? "tiled" : "strips");
    }
    // Without its profile it stays with Qt's reader.
    const QString plain = saved(dir, "plain.tif", tiff(ink, width + 7, height, 4, {}));
    // Without a profile the loader must give exactly what QImageReader gives: a largest difference
    // of 0.
    EXPECT_EQ(difference(ImageLoader::load(plain), QImageReader(plain).read()).largest, 0);
}

TEST(ColourManagement, CmykJpegWithoutProfileKeepsQtsConversion)
{
    QTemporaryDir dir;
    const QString path =
        saved(dir, "plain.jpg", jpeg(patches(width, height, 4), width, height, 4, {}));
    const QImage loaded = ImageLoader::load(path);
    const QImage qt = QImageReader(path).read();
    ASSERT_EQ(loaded.size(), qt.size());
    // With no profile the loader must not apply a conversion of its own, so every level must match
    // Qt's.
    EXPECT_EQ(difference(loaded, qt).largest, 0);
}

// A palette converts through its colour table, deep and premultiplied pictures row by row: each
// the same as its plain 8-bit twin.
TEST(ColourManagement, EveryPixelLayoutConvertsLikeEightBitRgb)
{
    const QByteArray profile = lutRgbProfile();
    const QByteArray rgb = patches(width, height, 3);
    const QImage reference = managed(rgb, width, height, 3, profile);
    // The QImage wraps rgb's buffer with a row stride of width * 3; copy() gives plain pixels of
    // its own.
    const QImage plain = QImage(reinterpret_cast<const uchar*>(rgb.constData()), width, height,
                                width * 3, QImage::Format_RGB888)
                             .copy();
    // Each pixel layout is converted in place and must match the same reference as 8-bit RGB.
    const struct {
        QImage::Format format;
        int largest;
    } layouts[] = {{QImage::Format_RGB32, 1},    {QImage::Format_ARGB32_Premultiplied, 1},
                   {QImage::Format_RGBX8888, 1}, {QImage::Format_RGBA64_Premultiplied, 1},
                   {QImage::Format_RGB30, 1},    {QImage::Format_Indexed8, 1}};
    for (const auto& layout : layouts) {
        QImage image = plain.convertToFormat(layout.format);
        // toSRGB works in place on the image and reports through its return value whether it
        // converted.
        ASSERT_TRUE(IccTransform::toSRGB(image, profile)) << layout.format;
        expectManaged(image, reference, 0.5, layout.largest,
                      "format " + std::to_string(layout.format));
    }
    // A grey picture cannot take an RGB profile, nor a decoded one a CMYK profile.
    QImage grey = plain.convertToFormat(QImage::Format_Grayscale8);
    // An RGB profile on a grey picture must be refused.
    EXPECT_FALSE(IccTransform::toSRGB(grey, profile));
    QImage colour = plain;
    // The already decoded RGB picture must refuse a CMYK profile and bytes that are no profile at
    // all.
    EXPECT_FALSE(IccTransform::toSRGB(colour, cmykProfile()));
    EXPECT_FALSE(IccTransform::toSRGB(colour, QByteArray("not a profile")));
    // A refused conversion must leave the pixels as they were.
    EXPECT_EQ(colour, plain);
}
