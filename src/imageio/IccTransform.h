#pragma once

#include <QByteArray>
#include <QImage>
#include <memory>

// Colour conversion through littleCMS, for ICC profiles QColorSpace cannot use: lookup-table
// (A2B) profiles and CMYK ones. Every conversion uses the perceptual rendering intent.
namespace IccTransform {

// Converts the image's colours from `profile` to sRGB in place, a band of rows at a time (a
// palette image through its colour table), keeps alpha, and tags the result sRGB. 16-bit images
// stay 16-bit and grey ones stay grey; premultiplied ones come back straight. False, leaving the
// image as it was, when littleCMS cannot read the profile or it does not describe the image's
// colours (an RGB profile on a grey image, a CMYK one on any decoded picture).
bool toSRGB(QImage& image, const QByteArray& profile);

// CMYK samples to sRGB, row by row, for decoders that meet CMYK before any RGB exists.
class CmykToSrgb {
public:
    // Null unless the profile is a CMYK one littleCMS can use. `inverted` samples store 255 for
    // no ink, as Adobe's CMYK JPEGs do.
    static std::unique_ptr<CmykToSrgb> make(const QByteArray& profile, bool inverted);
    ~CmykToSrgb();
    CmykToSrgb(const CmykToSrgb&) = delete;
    CmykToSrgb& operator=(const CmykToSrgb&) = delete;

    // `count` pixels of C, M, Y, K bytes to R, G, B bytes. Safe to call from several threads.
    void convert(const uchar* cmyk, uchar* rgb, int count) const;
    // `rows` rows of `width` CMYK pixels, `cmykStride` bytes apart, into 8-bit RGB rows
    // `rgbStride` bytes apart, across the cores.
    void convertRows(const uchar* cmyk, qsizetype cmykStride, uchar* rgb, qsizetype rgbStride,
                     int width, int rows) const;

private:
    explicit CmykToSrgb(void* transform) : m_transform(transform) {}
    void* m_transform;
};

} // namespace IccTransform
