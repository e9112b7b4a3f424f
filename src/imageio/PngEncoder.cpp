/*
 * Encodes a QImage as PNG bytes in memory. layoutFor picks the PNG colour type and bit depth, and
 * converts the image to a Qt format whose rows map directly onto PNG samples. zlibStream splits
 * the rows into bands and runs one task per band in WorkPools::parts(); each task filters and
 * deflates its rows from that shared converted image. The bands are then joined into one zlib
 * stream with a combined Adler-32. encode writes the signature, IHDR, a colour space chunk, pHYs,
 * the stream cut into IDAT chunks, and IEND, in that order.
 */
#include "PngCodec.h"

#include "ImageResolution.h"
#include "PixelBuffer.h"
#include "core/EngineError.h"
#include "core/WorkPools.h"

#include <QtConcurrent>
#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace {

// Measured on photographs and enlargements: the Up filter at level 6 is faster than choosing a
// filter per row and gives files as small as Qt's.
constexpr int compressionLevel = 6;
// Rows are compressed in bands of about this many bytes, one band per task.
constexpr qint64 bandBytes = qint64(1) << 20;
// IDAT chunks carry at most this much of the zlib stream each.
constexpr qint64 chunkBytes = qint64(1) << 18;

// How the image's rows become PNG sample bytes.
struct Layout {
    // The image converted to the format whose rows packRow reads; it can differ from the caller's
    // image.
    QImage image;
    int channels = 3;
    int depth = 8;
    // PNG colour type: 0 is grey, 2 is RGB and 6 is RGB with alpha.
    quint8 colourType = 2;

    // Sample bytes of one row, without the filter byte: 4000 pixels of 8-bit RGB give 12,000.
    qint64 rowBytes() const { return qint64(image.width()) * channels * (depth / 8); }
};

// The formats with more than 8 bits a channel, whose samples are kept at 16 bits.
bool isDeep(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
    case QImage::Format_BGR30:
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_RGB30:
    case QImage::Format_A2RGB30_Premultiplied:
        return true;
    default:
        return false;
    }
}

Layout layoutFor(const QImage& image)
{
    const QImage::Format format = image.format();
    if (format == QImage::Format_Grayscale8)
        return {image, 1, 8, 0};
    if (format == QImage::Format_Grayscale16)
        return {image, 1, 16, 0};
    const bool alpha = image.hasAlphaChannel();
    if (isDeep(format))
        return {image.convertToFormat(alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64),
                alpha ? 4 : 3, 16, quint8(alpha ? 6 : 2)};
    // Every other format, indexed and mono included, becomes 8-bit RGB or straight RGBA, whose
    // byte order already matches PNG's.
    return {image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888),
            alpha ? 4 : 3, 8, quint8(alpha ? 6 : 2)};
}

// Row y of the image as PNG samples (16-bit samples big-endian, no padding channel).
void packRow(const Layout& layout, int y, quint8* out)
{
    const uchar* line = layout.image.constScanLine(y);
    if (layout.depth == 8) {
        // 8-bit layouts already hold PNG's samples in PNG's order, so the row is copied as it is.
        std::memcpy(out, line, size_t(layout.rowBytes()));
        return;
    }
    const auto* samples = reinterpret_cast<const quint16*>(line);
    // RGBX64 and RGBA64 keep four 16-bit values a pixel, so when there are three channels the
    // unused fourth is skipped.
    const int stride = layout.image.format() == QImage::Format_Grayscale16 ? 1 : 4;
    for (int x = 0; x < layout.image.width(); ++x)
        for (int c = 0; c < layout.channels; ++c) {
            // PNG stores 16-bit samples with the most significant byte first.
            qToBigEndian(samples[x * stride + c], out);
            out += 2;
        }
}

// One compressed band, together with the Adler-32 and length of its uncompressed bytes, which
// zlibStream needs to combine the checksums.
struct Band {
    QByteArray deflated;
    uLong adler = 1;
    uLong length = 0;
};

// Filters rows [first, last) with Up and deflates them as a raw stream ending on a byte
// boundary, so the bands concatenate into one stream.
Band compressBand(const Layout& layout, int first, int last, bool final)
{
    const qint64 rowBytes = layout.rowBytes();
    std::vector<quint8> previous(size_t(rowBytes), 0);
    std::vector<quint8> current(static_cast<size_t>(rowBytes));
    // Each row gets one filter-type byte before its samples.
    std::vector<quint8> filtered(size_t((rowBytes + 1) * (last - first)));
    // Up subtracts the row above, so every band after the first starts from the last row of the
    // previous band, packed again here. The first band starts from zeros, which is how PNG treats
    // the row above the first row.
    if (first > 0)
        packRow(layout, first - 1, previous.data());
    quint8* out = filtered.data();
    for (int y = first; y < last; ++y) {
        packRow(layout, y, current.data());
        *out++ = 2; // Up
        for (qint64 i = 0; i < rowBytes; ++i)
            out[i] = quint8(current[size_t(i)] - previous[size_t(i)]);
        out += rowBytes;
        std::swap(previous, current);
    }

    Band band;
    band.length = uLong(filtered.size());
    band.adler = adler32(1, filtered.data(), uInt(filtered.size()));
    z_stream stream{};
    // Negative window bits give raw deflate, with no zlib header or trailer, so the bands can be
    // joined under the one header that zlibStream writes.
    if (deflateInit2(&stream, compressionLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw ImageError::outOfMemory();
    // Room for the worst case plus the few bytes a sync flush adds, so that one deflate call can
    // finish the band.
    band.deflated.resize(qsizetype(deflateBound(&stream, band.length) + 16));
    stream.next_in = filtered.data();
    stream.avail_in = uInt(filtered.size());
    stream.next_out = reinterpret_cast<Bytef*>(band.deflated.data());
    stream.avail_out = uInt(band.deflated.size());
    // Only the last band ends the stream. The others end with a sync flush, which stops on a byte
    // boundary without marking a final block.
    const int result = deflate(&stream, final ? Z_FINISH : Z_SYNC_FLUSH);
    // A band that does not fit into its buffer in this one call counts as a failure.
    const bool complete = final ? result == Z_STREAM_END : result == Z_OK && stream.avail_in == 0;
    band.deflated.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    if (!complete)
        throw ImageError::outOfMemory();
    return band;
}

QByteArray zlibStream(const Layout& layout)
{
    const int height = layout.image.height();
    // Example: 8-bit RGB rows of 12,001 bytes, filter byte included, give 1,048,576 / 12,001 = 87
    // rows a band, so a height of 3000 gives 35 bands. A row longer than a band still gets a band
    // of its own.
    const int rowsPerBand = int(std::clamp<qint64>(bandBytes / (layout.rowBytes() + 1), 1, height));
    QList<int> starts;
    for (int y = 0; y < height; y += rowsPerBand)
        starts.append(y);
    const QList<Band> bands =
        QtConcurrent::blockingMapped(&WorkPools::parts(), starts, [&](int first) {
            const int last = std::min(height, first + rowsPerBand);
            return compressBand(layout, first, last, last == height);
        });

    // The two-byte zlib header in front of the raw bands.
    QByteArray stream("\x78\x9c", 2);
    uLong adler = 1;
    for (const Band& band : bands) {
        stream += band.deflated;
        // Folds each band's checksum and length into the Adler-32 of all the uncompressed data.
        adler = adler32_combine(adler, band.adler, z_off_t(band.length));
    }
    char check[4];
    // The stream ends with that Adler-32, big-endian.
    qToBigEndian(quint32(adler), check);
    return stream + QByteArray(check, 4);
}

void appendChunk(QByteArray& png, const char* type, const QByteArray& data)
{
    char length[4];
    qToBigEndian(quint32(data.size()), length);
    png.append(length, 4);
    const qsizetype start = png.size();
    png.append(type, 4);
    png.append(data);
    // The CRC covers the type and the data but not the length.
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(png.constData() + start), uInt(png.size() - start));
    char crcBytes[4];
    qToBigEndian(quint32(crc), crcBytes);
    png.append(crcBytes, 4);
}

QByteArray header(const Layout& layout)
{
    QByteArray data(13, '\0');
    qToBigEndian(quint32(layout.image.width()), data.data());
    qToBigEndian(quint32(layout.image.height()), data.data() + 4);
    data[8] = char(layout.depth);
    data[9] = char(layout.colourType);
    return data; // deflate compression, adaptive filtering, no interlace
}

// sRGB is named by its chunk; any other space travels as its ICC profile.
void appendColourSpace(QByteArray& png, const QColorSpace& space)
{
    if (!space.isValid())
        return;
    if (space == sRGB()) {
        // The single byte is the rendering intent; 0 is perceptual.
        appendChunk(png, "sRGB", QByteArray(1, '\0'));
        return;
    }
    const QByteArray profile = space.iccProfile();
    if (profile.isEmpty())
        return;
    // The keyword, with its terminator taken from the literal, is followed by a zero byte for
    // deflate compression. qCompress puts a four-byte length in front of its zlib stream, and
    // mid(4) removes it.
    appendChunk(png, "iCCP", QByteArray("ICC Profile", 12) + '\0' + qCompress(profile).mid(4));
}

// Whole dots per metre, the chunk's only absolute unit.
void appendResolution(QByteArray& png, std::optional<QSizeF> dotsPerInch)
{
    if (!dotsPerInch)
        return;
    QByteArray data(9, '\0');
    qToBigEndian(quint32(ImageResolution::dotsPerMeter(dotsPerInch->width())), data.data());
    qToBigEndian(quint32(ImageResolution::dotsPerMeter(dotsPerInch->height())), data.data() + 4);
    // Unit 1 means the values are per metre.
    data[8] = 1;
    appendChunk(png, "pHYs", data);
}

} // namespace

namespace PngCodec {

QByteArray encode(const QImage& image, std::optional<QSizeF> dotsPerInch)
{
    if (image.isNull())
        throw ImageError::outOfMemory();
    const Layout layout = layoutFor(image);
    if (layout.image.isNull())
        throw ImageError::outOfMemory();
    const QByteArray stream = zlibStream(layout);

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // Each chunk adds twelve bytes of length, type and CRC; the extra 1024 leaves room for the
    // header and ancillary chunks.
    png.reserve(stream.size() + stream.size() / chunkBytes * 12 + 1024);
    appendChunk(png, "IHDR", header(layout));
    appendColourSpace(png, image.colorSpace());
    appendResolution(png, dotsPerInch);
    // Example: a 600,000-byte stream becomes IDAT chunks of 262,144, 262,144 and 75,712 bytes.
    for (qsizetype at = 0; at < stream.size(); at += chunkBytes)
        appendChunk(png, "IDAT", stream.mid(at, chunkBytes));
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace PngCodec
