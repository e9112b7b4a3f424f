#pragma once

#include <QIODevice>
#include <QImage>

// CMYK JPEGs that carry their CMYK profile, through libjpeg: Qt's reader converts CMYK without
// any profile. Every other JPEG goes to Qt's reader.
namespace JpegCodec {

// The picture of a CMYK (or YCCK) JPEG with a CMYK profile, converted through that profile to
// 8-bit sRGB as it is decoded, EXIF orientation applied. With `maxPixel` > 0 libjpeg decodes at
// the smallest of its scales whose longer side still reaches maxPixel. Null for any other file
// (no profile, another colour model), when it cannot be read, or when decoding would hold more
// than `maxBytes`. Reads `file` from its start.
QImage decodeCmyk(QIODevice& file, qint64 maxBytes, int maxPixel = 0);

} // namespace JpegCodec
