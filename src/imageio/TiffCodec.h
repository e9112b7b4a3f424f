#pragma once

#include <QIODevice>
#include <QImage>
#include <QSizeF>
#include <optional>

// TIFF written through libtiff.
namespace TiffCodec {

// Uncompressed strips in the image's own depth and layout: grey stays grey (8 or 16 bits), a
// palette stays a palette, 16-bit colour stays 16-bit (floating-point colour becomes 16-bit),
// alpha is kept, associated for premultiplied formats and unassociated for straight ones, and
// the colour profile and the resolution, when given, are recorded. The strips go straight to
// `device`: a TIFF is as large as its pixels, and a second copy in memory would cost as much as
// encoding it. False when libtiff or the device fails. Throws ImageError::outOfMemory.
bool write(const QImage& image, QIODevice& device,
           std::optional<QSizeF> dotsPerInch = std::nullopt);

// The first picture of a CMYK TIFF (8 bits per ink, interleaved) that carries a CMYK profile,
// converted through it to 8-bit sRGB, its orientation applied: Qt's reader converts CMYK without
// the profile. Null for any other file (Qt's reader decodes those), when it cannot be read, or
// when it would hold more than `maxBytes`. Reads `device` from its start.
QImage decodeCmyk(QIODevice& device, qint64 maxBytes);

} // namespace TiffCodec
