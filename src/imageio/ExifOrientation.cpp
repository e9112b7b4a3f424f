/*
 * Reads EXIF orientation from PNG and WebP files and applies orientations to decoded images.
 * ofContainer pulls the raw EXIF block out of an eXIf or EXIF chunk and hands it to ofExif. ofExif
 * finds the orientation tag in the first IFD, and ofValue maps its value onto Qt's transformation
 * flags. apply then carries out those flags on a QImage.
 */
#include "ExifOrientation.h"

#include "ContainerChunks.h"

#include <QColorSpace>
#include <QIODevice>
#include <QTransform>
#include <QtEndian>

namespace ExifOrientation {

namespace {

// EXIF blocks are small; anything larger is not worth reading for one tag.
constexpr qint64 maxExifBytes = qint64(1) << 20;

using Transformations = QImageIOHandler::Transformations;

} // namespace

Transformations ofValue(int value)
{
    // Value 1, meaning upright, falls to the default along with every value outside 2 to 8.
    switch (value) {
    case 2:
        return QImageIOHandler::TransformationMirror;
    case 3:
        return QImageIOHandler::TransformationRotate180;
    case 4:
        return QImageIOHandler::TransformationFlip;
    case 5:
        return QImageIOHandler::TransformationFlipAndRotate90;
    case 6:
        return QImageIOHandler::TransformationRotate90;
    case 7:
        return QImageIOHandler::TransformationMirrorAndRotate90;
    case 8:
        return QImageIOHandler::TransformationRotate270;
    default:
        return QImageIOHandler::TransformationNone;
    }
}

Transformations ofExif(const QByteArray& data)
{
    // The prefix is optional, so blocks with and without "Exif\0\0" both parse.
    const QByteArray exif = data.startsWith(QByteArray("Exif\0\0", 6)) ? data.mid(6) : data;
    if (exif.size() < 8)
        return QImageIOHandler::TransformationNone;
    // The byte-order mark decides how every later number is read: "II" is little-endian and "MM"
    // is big-endian.
    const bool little = exif.startsWith("II");
    if (!little && !exif.startsWith("MM"))
        return QImageIOHandler::TransformationNone;
    const auto u16 = [&](qint64 at) -> int {
        // Out-of-range reads give -1, which matches no tag and, used as a count, makes the loop
        // run zero times.
        if (at < 0 || at + 2 > exif.size())
            return -1;
        const char* p = exif.constData() + at;
        return little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
    };
    const auto u32 = [&](qint64 at) -> qint64 {
        const char* p = exif.constData() + at;
        return little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
    };
    // The offset of the first IFD sits at byte 4; the size check above makes this read safe.
    const qint64 ifd = u32(4);
    const int entries = u16(ifd);
    for (int i = 0; i < entries; ++i) {
        // Each entry is 12 bytes long and follows the IFD's 2-byte entry count.
        const qint64 entry = ifd + 2 + 12 * qint64(i);
        if (entry + 12 > exif.size())
            break;
        // Only a SHORT (type 3) orientation counts; its value sits in the first two bytes of the
        // entry's value field at offset 8.
        if (u16(entry) == 0x0112 && u16(entry + 2) == 3)
            return ofValue(u16(entry + 8));
    }
    return QImageIOHandler::TransformationNone;
}

Transformations ofContainer(QIODevice& device)
{
    // The walk runs on to IEND, because an eXIf chunk may come after the image data.
    QByteArray exif = ContainerChunks::png(device, "eXIf", maxExifBytes, false);
    if (exif.isEmpty())
        exif = ContainerChunks::webp(device, "EXIF", maxExifBytes);
    return ofExif(exif);
}

QImage apply(QImage image, Transformations transformation)
{
    if (image.isNull() || transformation == QImageIOHandler::TransformationNone)
        return image;
    // Qt composes the other rotations from these bits: Rotate180 is mirror plus flip, and
    // Rotate270 is mirror plus flip plus a quarter turn.
    const bool mirror = transformation & QImageIOHandler::TransformationMirror;
    const bool flip = transformation & QImageIOHandler::TransformationFlip;
    if (mirror || flip)
        image = image.mirrored(mirror, flip);
    // A transformation that includes a quarter turn first mirrors or flips as needed, then turns
    // 90 degrees clockwise.
    if (transformation & QImageIOHandler::TransformationRotate90) {
        // Qt's quarter turn drops the colour space; the picture's colours are still the same.
        const QColorSpace space = image.colorSpace();
        image = image.transformed(QTransform().rotate(90));
        image.setColorSpace(space);
    }
    return image;
}

} // namespace ExifOrientation
