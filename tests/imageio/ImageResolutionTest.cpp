/*
 * Checks that ImageResolution::of reads the dots per inch each format states, and reports none
 * where a file states only an aspect ratio or nothing at all. Helpers build each case's bytes:
 * PNGs with a hand-made pHYs chunk, a Qt JPEG with its JFIF density patched and an EXIF APP1
 * segment optionally spliced in, a BigTIFF from libtiff, BMP and GIF files Qt saves from an image
 * with a density set, and WebP and HEIC files from ImageWriter. The test writes each case under
 * its own name in one temporary folder, reads it back through RegularFile and compares both axes
 * to within a thousandth.
 */
#include "imageio/ImageResolution.h"
#include "core/RegularFile.h"
#include "imageio/ImageWriter.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QImageWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <tiffio.h>

namespace {

// Big-endian, high byte first, as PNG chunks and JPEG segment lengths store numbers: 0x012C gives
// the bytes 01 2C.
QByteArray be16(quint16 v)
{
    return QByteArray(1, char(v >> 8)) + char(v & 0xff);
}

// Built from two big-endian halves, so 11811 (0x2E23) becomes 00 00 2E 23.
QByteArray be32(quint32 v)
{
    return be16(quint16(v >> 16)) + be16(quint16(v));
}

// Zero leaves Qt's default density alone; any other value sets both axes, in dots per metre.
QImage picture(int dotsPerMeter = 0)
{
    QImage image = TestSupport::opaqueFixture(8, 8);
    if (dotsPerMeter) {
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
    }
    return image;
}

QByteArray pngStating(const QByteArray& physical)
{
    // A 1×1 8-bit greyscale PNG with one sample and the given pHYs body: x per unit, y per unit,
    // then a unit byte where 1 means metres and 0 means no unit, only an aspect ratio.
    return TestSupport::plainPng(1, 1, 8, 0, QByteArray(1, '\x80'),
                                 TestSupport::pngChunk("pHYs", physical));
}

// A JPEG by Qt with its JFIF header set to `units`, `x`, `y`, and an EXIF block after it.
QByteArray jpegStating(int units, quint16 x, quint16 y, const QByteArray& exif = {})
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(picture());
    // Offsets assume Qt's file opens with SOI and a JFIF APP0 segment: marker at 2–3, length at
    // 4–5, "JFIF\0" and version up to 12, so the unit byte sits at 13 and the X and Y densities at
    // 14–17.
    jpeg[13] = char(units);
    jpeg.replace(14, 4, be16(x) + be16(y));
    if (exif.isEmpty())
        return jpeg;
    // An EXIF APP1 payload is "Exif" and two zero bytes, followed by the TIFF-structured block.
    const QByteArray body = QByteArray("Exif\0\0", 6) + exif;
    // The APP0 length counts its own two bytes but not the marker, so adding the four bytes of SOI
    // and marker gives the next segment's offset: a 16-byte JFIF segment puts it at 20.
    const int at = 4 + quint8(jpeg[4]) * 256 + quint8(jpeg[5]); // after the JFIF segment
    // The APP1 length likewise counts its own two bytes, hence the +2.
    return jpeg.left(at) + QByteArray::fromHex("ffe1") + be16(quint16(body.size() + 2)) + body +
           jpeg.mid(at);
}

// A BigTIFF stating its resolution in centimetres, or with unit `none`.
QByteArray tiffStating(float perUnit, uint16_t unit)
{
    // libtiff writes to a path, so the file goes through a temporary folder; the inner scope runs
    // TIFFClose before the bytes are read back.
    QTemporaryDir dir;
    const QByteArray path = dir.filePath("stated.tif").toLocal8Bit();
    {
        // Mode "w8" makes libtiff write a BigTIFF.
        const std::unique_ptr<TIFF, decltype(&TIFFClose)> out(TIFFOpen(path.constData(), "w8"),
                                                              TIFFClose);
        TIFFSetField(out.get(), TIFFTAG_IMAGEWIDTH, 1u);
        TIFFSetField(out.get(), TIFFTAG_IMAGELENGTH, 1u);
        TIFFSetField(out.get(), TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(out.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(out.get(), TIFFTAG_XRESOLUTION, perUnit);
        // Y is twice X so a swapped axis fails: 40 per centimetre is 101.6 dpi across and 203.2
        // down.
        TIFFSetField(out.get(), TIFFTAG_YRESOLUTION, perUnit * 2);
        TIFFSetField(out.get(), TIFFTAG_RESOLUTIONUNIT, unit);
        uint8_t grey = 0x80;
        TIFFWriteEncodedStrip(out.get(), 0, &grey, 1);
    }
    return TestSupport::readBytes(QString::fromLocal8Bit(path));
}

QByteArray written(const QTemporaryDir& dir, OutputFormat format, double dotsPerInch)
{
    const QString path = dir.filePath("written." + fileExtension(format));
    // Quality 0.9, with the density handed to ImageWriter in dots per inch on both axes.
    ImageWriter::write(picture(), path, format, 0.9, false, QSizeF(dotsPerInch, dotsPerInch));
    return TestSupport::readBytes(path);
}

QByteArray savedByQt(const char* format, int dotsPerMeter)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // BMP stores the image's density in its header; GIF has no field for it, so that case expects
    // none.
    QImageWriter(&buffer, format).write(picture(dotsPerMeter));
    return bytes;
}

} // namespace

TEST(ImageResolution, ReadsWhatEachFormatStates)
{
    QTemporaryDir dir;
    const std::optional<QSizeF> none;
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<QSizeF> dotsPerInch;
    } cases[] = {
        // PNG holds whole dots per metre: 11811 was 300 dpi; 11830 is really 300.482.
        {"metres.png", pngStating(be32(11811) + be32(11811) + '\1'), QSizeF(300, 300)},
        {"odd.png", pngStating(be32(11830) + be32(11811) + '\1'), QSizeF(300.482, 300)},
        {"aspect.png", pngStating(be32(2) + be32(1) + '\0'), none},
        {"plain.png", TestSupport::plainPng(1, 1, 8, 0, QByteArray(1, '\x80')), none},
        {"inches.jpg", jpegStating(1, 240, 120), QSizeF(240, 120)},
        {"centimetres.jpg", jpegStating(2, 100, 100), QSizeF(254, 254)},
        // No unit in JFIF: EXIF says 72 per inch, as cameras write it.
        {"exif.jpg", jpegStating(0, 1, 1, ImageResolution::exif(QSizeF(72, 72))), QSizeF(72, 72)},
        {"aspect.jpg", jpegStating(0, 1, 1), none},
        {"centimetres.tif", tiffStating(40, RESUNIT_CENTIMETER), QSizeF(101.6, 203.2)},
        {"unitless.tif", tiffStating(40, RESUNIT_NONE), none},
        {"stated.bmp", savedByQt("bmp", 11811), QSizeF(300, 300)},
        {"first.gif", savedByQt("gif", 11811), none},
        {"written.webp", written(dir, OutputFormat::webp, 350), QSizeF(350, 350)},
        {"written.heic", written(dir, OutputFormat::heic, 72.5), QSizeF(72.5, 72.5)},
    };
    // Each case's bytes are written under its own file name in the shared folder before being read
    // back.
    for (const auto& c : cases) {
        const QString path = dir.filePath(c.name);
        TestSupport::writeBytes(path, c.bytes);
        const std::optional<QSizeF> read = ImageResolution::of(RegularFile(path));
        // ASSERT ends the test at the first case whose presence disagrees, so an empty expected
        // value is never dereferenced below; 11830 dots per metre divided by 39.3701 gives the
        // 300.482 expected above.
        ASSERT_EQ(read.has_value(), c.dotsPerInch.has_value()) << c.name;
        if (read) {
            EXPECT_NEAR(read->width(), c.dotsPerInch->width(), 0.001) << c.name;
            EXPECT_NEAR(read->height(), c.dotsPerInch->height(), 0.001) << c.name;
        }
    }
}
