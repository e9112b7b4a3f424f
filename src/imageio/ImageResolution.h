#pragma once

#include <QByteArray>
#include <QSizeF>
#include <optional>

class RegularFile;

// The resolution a picture is meant to print at, in dots per inch, as its file states it.
namespace ImageResolution {

// From a PNG's pHYs chunk, a JPEG's JFIF header (else its EXIF), a TIFF's tags, a BMP's header,
// or the EXIF of a WebP, HEIF, AVIF or PNG. Nothing when the file states none (or only an aspect
// ratio, or an absurd value), and for GIF.
std::optional<QSizeF> of(const RegularFile& file);

// The smallest EXIF block that states a resolution: TIFF structure (no "Exif" prefix) with the
// X and Y resolution in dots per inch.
QByteArray exif(QSizeF dotsPerInch);

// Dots per metre as stored in PNG and by Qt, for dots per inch.
int dotsPerMeter(double dotsPerInch);

} // namespace ImageResolution
