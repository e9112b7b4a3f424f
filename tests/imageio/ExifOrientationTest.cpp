/*
 * Checks that ImageLoader turns PNG and WebP pictures by an EXIF orientation the way it turns
 * JPEGs. The helpers build a 40 by 20 picture with a red left half, encode it, and put a small
 * big-endian EXIF block into a PNG eXIf chunk or an extended WebP EXIF chunk. expectUpright then
 * requires the turned 20 by 40 size and red at the top, from pixelSize, load, decodeData and
 * thumbnail alike. Further tests require that orientation 1 and broken or empty EXIF leave the
 * size alone, and that turning keeps the file's colour space conversion.
 */
#include "imageio/ImageLoader.h"
#include "imageio/ImageWriter.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// Big-endian EXIF holding only the orientation tag.
QByteArray exifOrientation(int value)
{
    // A fixed block with one orientation entry; only its byte 19 varies.
    QByteArray exif =
        QByteArray::fromHex("4d4d002a000000080001011200030000000100000000000000000000");
    // The char cast keeps only the low byte of value; the tests pass 1 and 6.
    exif[19] = char(value);
    return exif;
}

// Stored 40 wide and 20 high with a red left half: shown turned clockwise, red lands on top.
QImage storedSideways()
{
    // Every pixel is blue except the 20 by 20 red square on the left, so the picture's orientation
    // shows in where the red lies.
    QImage stored(40, 20, QImage::Format_RGB32);
    stored.fill(Qt::blue);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            stored.setPixelColor(x, y, Qt::red);
    return stored;
}

// Encodes into memory at the best quality; the tests use PNG, so the pixels stay exact.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(100);
    writer.write(image);
    return bytes;
}

// The eXIf chunk after the image data, where it may also stand.
QByteArray pngWithExif(const QByteArray& exif)
{
    QByteArray png = encoded(storedSideways(), "png");
    // The last 12 bytes of a PNG are its IEND chunk, which carries no data, so the eXIf chunk
    // lands after the image data and just before the end.
    return png.insert(png.size() - 12, TestSupport::pngChunk("eXIf", exif));
}

QByteArray le32(quint32 v)
{
    // Four bytes, least significant first, as RIFF sizes are stored.
    QByteArray bytes(4, '\0');
    qToLittleEndian(v, bytes.data());
    return bytes;
}

QByteArray riffChunk(const char* type, QByteArray data)
{
    // The size field records the unpadded length, while odd data gets a zero pad byte: 5 bytes of
    // data give a size of 5 and 6 bytes written.
    const quint32 size = quint32(data.size());
    if (data.size() % 2)
        data += '\0';
    return QByteArray(type, 4) + le32(size) + data;
}

// An extended WebP: VP8X header flagging EXIF, the lossless image, then the EXIF chunk.
QByteArray webpWithExif(const QString& scratch, const QByteArray& exif)
{
    // A lossless WebP is written to a scratch file only to obtain its VP8L image chunk.
    ImageWriter::write(storedSideways(), scratch, OutputFormat::webp, 1.0, true);
    const QByteArray simple = TestSupport::readBytes(scratch);
    // Skips the 12-byte RIFF header: "RIFF", the size, and "WEBP".
    const QByteArray image = simple.mid(12); // the VP8L chunk
    QByteArray vp8x(10, '\0');
    vp8x[0] = 0x08;
    // The VP8X header stores the canvas sides minus one, as 24-bit little-endian values in bytes
    // 4–6 and 7–9; 39 and 19 fit in the low byte, so the higher bytes stay zero.
    const quint32 w = 40 - 1;
    const quint32 h = 20 - 1;
    vp8x[4] = char(w & 0xff);
    vp8x[5] = char((w >> 8) & 0xff);
    vp8x[7] = char(h & 0xff);
    vp8x[8] = char((h >> 8) & 0xff);
    const QByteArray body =
        QByteArray("WEBP") + riffChunk("VP8X", vp8x) + image + riffChunk("EXIF", exif);
    // The outer RIFF size counts everything after it, starting with "WEBP".
    return QByteArray("RIFF") + le32(quint32(body.size())) + body;
}

void expectUpright(const QString& path, const char* what)
{
    // Orientation 6 turns the 40 by 20 stored picture into 20 by 40; pixelSize must know this
    // without decoding.
    EXPECT_EQ(ImageLoader::pixelSize(path), QSize(20, 40)) << what;
    const QImage loaded = ImageLoader::load(path);
    const QImage fromBytes = ImageLoader::decodeData(TestSupport::readBytes(path));
    for (const QImage& upright : {loaded, fromBytes}) {
        ASSERT_EQ(upright.size(), QSize(20, 40)) << what;
        // After the turn the stored left half is on top: (10, 5) lies in the red top half and (10,
        // 35) in the blue bottom half.
        EXPECT_GT(upright.pixelColor(10, 5).red(), 200) << what;
        EXPECT_GT(upright.pixelColor(10, 35).blue(), 200) << what;
    }
    const QImage thumb = ImageLoader::thumbnail(path, 20);
    // A thumbnail of 20 fits the longer side, 40, to 20, giving 10 by 20, and it must be turned
    // too.
    ASSERT_EQ(thumb.size(), QSize(10, 20)) << what;
    EXPECT_GT(thumb.pixelColor(5, 2).red(), 200) << what;
}

} // namespace

TEST(ExifOrientation, PngAndWebPAreTurnedLikeJpeg)
{
    QTemporaryDir dir;
    const QString png = dir.filePath("exif-orientation-6.png");
    TestSupport::writeBytes(png, pngWithExif(exifOrientation(6)));
    expectUpright(png, "png");
    // Some writers keep the JPEG prefix in the chunk.
    TestSupport::writeBytes(png, pngWithExif(QByteArray("Exif\0\0", 6) + exifOrientation(6)));
    expectUpright(png, "png with prefix");

    const QString webp = dir.filePath("exif-orientation-6.webp");
    TestSupport::writeBytes(webp, webpWithExif(dir.filePath("plain.webp"), exifOrientation(6)));
    expectUpright(webp, "webp");
}

TEST(ExifOrientation, UnturnedAndBrokenTagsLeaveThePictureAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("odd.png");
    // Orientation 1, a header with too little after it, junk and an empty chunk must all leave the
    // stored 40 by 20 size.
    for (const QByteArray& exif : {exifOrientation(1), QByteArray("MM\0*\0\0\xff\xff", 8),
                                   QByteArray("junk"), QByteArray()}) {
        TestSupport::writeBytes(path, pngWithExif(exif));
        EXPECT_EQ(ImageLoader::pixelSize(path), QSize(40, 20));
        EXPECT_EQ(ImageLoader::load(path).size(), QSize(40, 20));
    }
}

// Turning must not lose the profile: the colours are still the file's, converted to sRGB.
TEST(ExifOrientation, TurnedPicturesKeepTheirColourSpace)
{
    QImage wide(40, 20, QImage::Format_RGB32);
    // A uniform fill tagged Display P3, so any pixel of the turned picture should hold the same
    // converted colour.
    wide.fill(QColor(200, 100, 50));
    wide.setColorSpace(QColorSpace::DisplayP3);
    QByteArray png = encoded(wide, "png");
    png.insert(png.size() - 12, TestSupport::pngChunk("eXIf", exifOrientation(6)));
    QTemporaryDir dir;
    const QString path = dir.filePath("p3-turned.png");
    TestSupport::writeBytes(path, png);
    // The expected value is Qt's own conversion of the fill to sRGB.
    const QColor want = wide.convertedToColorSpace(QColorSpace::SRgb).pixelColor(0, 0);
    // Guards the premise: if the conversion left the values alone, losing the colour space would
    // go unnoticed.
    ASSERT_NE(want, QColor(200, 100, 50));
    const QImage loaded = ImageLoader::load(path);
    ASSERT_EQ(loaded.size(), QSize(20, 40));
    // The centre of the turned 20 by 40 picture.
    const QColor got = loaded.pixelColor(10, 20);
    EXPECT_NEAR(got.red(), want.red(), 1);
    EXPECT_NEAR(got.green(), want.green(), 1);
    EXPECT_NEAR(got.blue(), want.blue(), 1);
}
