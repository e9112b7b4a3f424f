#pragma once

#include <QByteArray>
#include <QImage>

// Colour-managed fixtures made with littleCMS: profiles Qt cannot use, files carrying them, and
// the colours a managed reader must show.
namespace IccFixtures {

// An RGB profile of lookup tables only (no matrix, no curves): Adobe RGB (1998)'s colours
// sampled on a grid. Far from sRGB in saturated colours.
QByteArray lutRgbProfile();
// A grey profile of a lookup table only, with a linear response.
QByteArray lutGreyProfile();
// A CMYK press profile of lookup tables with dot gain and a not quite black black.
QByteArray cmykProfile();

// Flat patches of colour, 8 pixels square (a JPEG block each): `components` samples per pixel
// (1 grey, 3 RGB, 4 CMYK), rows without padding.
QByteArray patches(int width, int height, int components);
// The samples converted from `profile` to 8-bit sRGB by littleCMS (perceptual intent).
QImage managed(const QByteArray& samples, int width, int height, int components,
               const QByteArray& profile);

// Files holding the samples and the profile (none when it is empty). CMYK JPEGs store their
// samples inverted under an Adobe marker, as print software writes them. A PNG with `alpha`
// takes one more sample per pixel. A `tiled` TIFF is stored in 16-pixel tiles.
QByteArray jpeg(const QByteArray& samples, int width, int height, int components,
                const QByteArray& profile);
QByteArray png(const QByteArray& samples, int width, int height, int components,
               const QByteArray& profile, bool alpha = false);
QByteArray tiff(const QByteArray& samples, int width, int height, int components,
                const QByteArray& profile, bool tiled = false);
QByteArray webp(const QByteArray& samples, int width, int height, const QByteArray& profile);
QByteArray heif(const QByteArray& samples, int width, int height, const QByteArray& profile);

// Mean and largest per-channel difference of two same-sized images, in levels.
struct Difference {
    double mean = 0;
    int largest = 0;
};
Difference difference(const QImage& a, const QImage& b);

} // namespace IccFixtures
