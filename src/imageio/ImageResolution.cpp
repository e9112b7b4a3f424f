/*
 * Reads the print resolution a file states by sniffing its first twelve bytes and parsing only the
 * one structure that format uses, and builds the minimal EXIF and the dots-per-metre value writers
 * need. Every reading passes through sane(), which drops zero, negative, NaN and absurd values;
 * PNG and BMP values, stored per metre, are first snapped to whole dots per inch by
 * fromDotsPerMeter(). EXIF blocks from any container go through fromExif() to the same TIFF-tag
 * reader used for TIFF files.
 */
#include "ImageResolution.h"

#include "ContainerChunks.h"
#include "HeifCodec.h"
#include "TiffTags.h"
#include "core/RegularFile.h"

#include <QBuffer>
#include <QtEndian>
#include <cmath>

namespace ImageResolution {

namespace {

constexpr double metresPerInch = 0.0254;
constexpr double centimetresPerInch = 2.54;
// The largest EXIF block, 1 MiB, that the chunk readers are asked for.
constexpr qint64 maxExifBytes = qint64(1) << 20;
// Beyond any printer or scanner; a larger value is damage, not a resolution.
constexpr double maxDotsPerInch = 100000;

enum Tag : quint16 { xResolution = 0x011a, yResolution = 0x011b, resolutionUnit = 0x0128 };

std::optional<QSizeF> sane(double x, double y)
{
    // Written negated so NaN, which fails every comparison, is refused too.
    if (!(x > 0 && y > 0 && x < maxDotsPerInch && y < maxDotsPerInch))
        return std::nullopt;
    return QSizeF(x, y);
}

// PNG and BMP store whole dots per metre: 300 dpi comes back as 299.9994. Values that close to a
// whole number of dots per inch were that number.
double fromDotsPerMeter(quint32 value)
{
    // 11811 dots per metre gives 299.9994, within 0.0127 of 300, so 300; 3000 gives 76.2, 0.2 from
    // 76, so it stays 76.2. The tolerance is half of what one dot per metre adds.
    const double dpi = value * metresPerInch;
    const double whole = std::round(dpi);
    return std::abs(dpi - whole) <= metresPerInch / 2 ? whole : dpi;
}

// A resolution from TIFF-structured tags (a TIFF file or an EXIF block). Unit 1 states only an
// aspect ratio; a missing unit means inches.
std::optional<QSizeF> fromTags(QIODevice& device)
{
    const std::optional<TiffTags> tags = TiffTags::read(device);
    if (!tags)
        return std::nullopt;
    const std::optional<double> x = tags->number(xResolution);
    const std::optional<double> y = tags->number(yResolution);
    // 2 means inches and 3 centimetres; TIFF's default unit is inches. A missing Y resolution
    // takes X's value.
    const double unit = tags->number(resolutionUnit).value_or(2);
    if (!x || (unit != 2 && unit != 3))
        return std::nullopt;
    // Per-centimetre values are multiplied by 2.54: 118.11 per cm gives 300 dpi.
    const double scale = unit == 3 ? centimetresPerInch : 1;
    return sane(*x * scale, y.value_or(*x) * scale);
}

std::optional<QSizeF> fromExif(QByteArray exif)
{
    // TiffTags reads from a TIFF header, so the JPEG-style prefix is removed; blocks without it
    // are read as they are.
    if (exif.startsWith(QByteArray("Exif\0\0", 6)))
        exif.remove(0, 6);
    QBuffer buffer(&exif);
    buffer.open(QIODevice::ReadOnly);
    return fromTags(buffer);
}

std::optional<QSizeF> fromPng(QIODevice& file)
{
    // pHYs is 9 bytes: X and Y per unit as big-endian 32-bit values, then a unit byte where 1
    // means the metre.
    const QByteArray physical = ContainerChunks::png(file, "pHYs", 9, true);
    if (physical.size() == 9) {
        // A pHYs that states no unit ends the search; eXIf is consulted only when there is no
        // pHYs.
        if (physical[8] != 1)
            return std::nullopt; // an aspect ratio only
        return sane(fromDotsPerMeter(qFromBigEndian<quint32>(physical.constData())),
                    fromDotsPerMeter(qFromBigEndian<quint32>(physical.constData() + 4)));
    }
    return fromExif(ContainerChunks::png(file, "eXIf", maxExifBytes, false));
}

// JFIF: "JFIF\0", version, units (1 inch, 2 centimetre, 0 aspect ratio only), X and Y density.
std::optional<QSizeF> fromJpeg(QIODevice& file)
{
    for (const QByteArray& body : ContainerChunks::jpegSegments(file, 0xe0)) {
        // 12 bytes reach the Y density at offsets 10 and 11.
        if (!body.startsWith(QByteArray("JFIF\0", 5)) || body.size() < 12)
            continue;
        const int units = quint8(body[7]);
        const double x = qFromBigEndian<quint16>(body.constData() + 8);
        const double y = qFromBigEndian<quint16>(body.constData() + 10);
        // A JFIF with units 0 is skipped, so a later APP0 or the EXIF can still state a
        // resolution.
        if (units == 1 || units == 2)
            return sane(units == 2 ? x * centimetresPerInch : x,
                        units == 2 ? y * centimetresPerInch : y);
    }
    // Only the first EXIF APP1 is read, even when it states no resolution.
    for (const QByteArray& body : ContainerChunks::jpegSegments(file, 0xe1))
        if (body.startsWith(QByteArray("Exif\0\0", 6)))
            return fromExif(body);
    return std::nullopt;
}

// BMP: pixels per metre in the info header; 0 states nothing.
std::optional<QSizeF> fromBmp(QIODevice& file)
{
    const QByteArray head = file.read(46);
    // 46 bytes reach the vertical density; an info header under 40 bytes has no density fields.
    if (head.size() < 46 || qFromLittleEndian<quint32>(head.constData() + 14) < 40)
        return std::nullopt;
    const qint32 x = qFromLittleEndian<qint32>(head.constData() + 38);
    const qint32 y = qFromLittleEndian<qint32>(head.constData() + 42);
    if (x <= 0 || y <= 0)
        return std::nullopt;
    return sane(fromDotsPerMeter(quint32(x)), fromDotsPerMeter(quint32(y)));
}

} // namespace

std::optional<QSizeF> of(const RegularFile& file)
{
    const std::unique_ptr<QIODevice> device = file.device();
    // Starts at byte 0, and peek() leaves it there, so each parser reads from the file's start.
    if (!device->isOpen() || !device->seek(0))
        return std::nullopt;
    const QByteArray head = device->peek(12);
    if (head.startsWith("\x89PNG"))
        return fromPng(*device);
    if (head.startsWith("\xff\xd8"))
        return fromJpeg(*device);
    if (head.startsWith("II") || head.startsWith("MM"))
        return fromTags(*device);
    if (head.startsWith("BM"))
        return fromBmp(*device);
    // The 12 bytes end with the RIFF form type, so this checks bytes 8 to 11.
    if (head.startsWith("RIFF") && head.endsWith("WEBP"))
        return fromExif(ContainerChunks::webp(*device, "EXIF", maxExifBytes));
    if (HeifCodec::sniff(file))
        return fromExif(HeifCodec::exif(file, maxExifBytes));
    return std::nullopt;
}

QByteArray exif(QSizeF dotsPerInch)
{
    // Big-endian TIFF header, one directory of three entries, then the two rationals.
    const auto rational = [](double value) {
        // Whole values are written over 1, others over 10000: 300 becomes 300/1 and 72.5 becomes
        // 725000/10000.
        const bool whole = std::abs(value - std::round(value)) < 1e-9;
        const quint32 denominator = whole ? 1 : 10000;
        QByteArray bytes(8, '\0');
        qToBigEndian(quint32(std::lround(value * denominator)), bytes.data());
        qToBigEndian(denominator, bytes.data() + 4);
        return bytes;
    };
    const auto entry = [](quint16 tag, quint16 type, quint32 value) {
        QByteArray bytes(12, '\0');
        qToBigEndian(tag, bytes.data());
        qToBigEndian(type, bytes.data() + 2);
        // Each entry holds count 1, so its value or offset fits the 4-byte field.
        qToBigEndian(quint32(1), bytes.data() + 4);
        qToBigEndian(value, bytes.data() + 8);
        return bytes;
    };
    // Offset 50: header 8, entry count 2, three entries 36, next-directory offset 4; the Y
    // rational follows at 58.
    constexpr quint32 valuesAt = 8 + 2 + 3 * 12 + 4;
    // Entries are in ascending tag order as TIFF requires. A SHORT in a big-endian 4-byte field
    // sits in its first two bytes, hence 2 << 16 for inches; the four zero bytes end the directory
    // list.
    return QByteArray("MM\0\x2a\0\0\0\x08\0\x03", 10) + entry(xResolution, 5, valuesAt) +
           entry(yResolution, 5, valuesAt + 8) + entry(resolutionUnit, 3, quint32(2) << 16) +
           QByteArray(4, '\0') + rational(dotsPerInch.width()) + rational(dotsPerInch.height());
}

int dotsPerMeter(double dotsPerInch)
{
    // 300 dpi gives 11811.02, rounded to 11811.
    return int(std::lround(dotsPerInch / metresPerInch));
}

} // namespace ImageResolution
