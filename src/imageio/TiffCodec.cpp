/*
 * Writes images as uncompressed TIFF and reads CMYK TIFFs that carry an ICC profile, both through
 * libtiff with a QIODevice behind its client callbacks. write chooses a Layout and sets the tags;
 * writeStrips then packs strips in parallel batches and writes them in strip order, while
 * writeDevice asks the kernel to start writing back each completed 4 MiB. decodeCmyk checks the
 * byte-order mark and accepts only 8-bit contiguous CMYK with a profile. It reads bands of rows or
 * rows of tiles, converts each band into the RGB888 result through IccTransform, and applies the
 * orientation tag. Both first route libtiff's messages to the log.
 */
#include "TiffCodec.h"

#include "ExifOrientation.h"
#include "IccTransform.h"
#include "PixelBuffer.h"
#include "core/EngineError.h"
#include "core/WorkPools.h"

#include <QColorSpace>
#include <QFileDevice>
#include <QLoggingCategory>
#include <QtConcurrent>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <numeric>
#include <tiffio.h>

Q_LOGGING_CATEGORY(lcTiff, "tolvane.tiff")

namespace TiffCodec {

namespace {

// libtiff prints to standard error unless told otherwise.
void quietLibtiff()
{
    // The handlers are global to libtiff, so they are installed once, by whichever call comes
    // first.
    static std::once_flag once;
    std::call_once(once, [] {
        const auto toLog = [](const char* module, const char* format, va_list args) {
            char text[512];
            // Messages longer than the buffer are cut off.
            std::vsnprintf(text, sizeof text, format, args);
            qCWarning(lcTiff) << (module ? module : "") << text;
        };
        TIFFSetErrorHandler(toLog);
        TIFFSetWarningHandler(toLog);
    });
}

QIODevice& deviceOf(thandle_t handle)
{
    return *static_cast<QIODevice*>(handle);
}

// libtiff only appends and patches what it wrote; it never reads a file it creates.
tmsize_t readDevice(thandle_t, void*, tmsize_t)
{
    return 0;
}

// A file's pages are handed to the disk as each few megabytes are written, so the final sync
// waits only for the last of them.
void startWriteback(QIODevice& device, qint64 before, qint64 after)
{
    constexpr qint64 step = qint64(4) << 20;
    auto* file = qobject_cast<QFileDevice*>(&device);
    // Nothing is done for devices that are not files, or unless this write crossed a 4 MiB mark.
    // The flush first moves Qt's buffered bytes into the file.
    if (!file || before / step == after / step || !file->flush())
        return;
    // Starts writing the 4 MiB block just completed without waiting for it: a write from 3.9 MiB
    // to 4.1 MiB gives block 0, bytes 0 to 4 MiB.
    sync_file_range(file->handle(), (after / step - 1) * step, step, SYNC_FILE_RANGE_WRITE);
}

tmsize_t writeDevice(thandle_t handle, void* data, tmsize_t count)
{
    QIODevice& device = deviceOf(handle);
    const qint64 before = device.pos();
    const qint64 written = device.write(static_cast<const char*>(data), qint64(count));
    if (written > 0)
        startWriteback(device, before, device.pos());
    // libtiff treats a count that differs from the request as a failed write.
    return tmsize_t(written);
}

toff_t seekDevice(thandle_t handle, toff_t offset, int whence)
{
    QIODevice& device = deviceOf(handle);
    // Any other whence, SEEK_SET included, counts from the start.
    const qint64 base = whence == SEEK_CUR ? device.pos() : whence == SEEK_END ? device.size() : 0;
    // libtiff expects -1 for a failed seek.
    return device.seek(base + qint64(offset)) ? toff_t(device.pos()) : toff_t(-1);
}

tmsize_t readFromDevice(thandle_t handle, void* data, tmsize_t count)
{
    return tmsize_t(deviceOf(handle).read(static_cast<char*>(data), qint64(count)));
}

// Handed to libtiff when reading, where there is nothing to write.
tmsize_t refuseWrite(thandle_t, void*, tmsize_t)
{
    return 0;
}

// The device belongs to the caller and stays open after TIFFClose.
int closeDevice(thandle_t)
{
    return 0;
}

toff_t sizeOfDevice(thandle_t handle)
{
    return toff_t(deviceOf(handle).size());
}

// Returning 0 tells libtiff there is no mapping, so it reads through readFromDevice.
int mapDevice(thandle_t, void**, toff_t*)
{
    return 0;
}

void unmapDevice(thandle_t, void*, toff_t) {}

using Tiff = std::unique_ptr<TIFF, decltype(&TIFFClose)>;

// How the image's pixels are stored: the Qt format rows are converted to, and the tags.
struct Layout {
    // The format packRows converts to; its rows are copied as stored, except RGBX64, which loses
    // its fourth channel.
    QImage::Format format;
    uint16_t photometric;
    uint16_t samples;
    uint16_t bits;
    uint16_t alpha = 0; // an EXTRASAMPLE_ value when the last sample is alpha
};

// True only for 256 entries running from black to white in order, so that such an indexed image
// can be stored as plain grey; two-entry mono tables never match.
bool isGreyTable(const QList<QRgb>& table)
{
    if (table.size() != 256)
        return false;
    for (int i = 0; i < 256; ++i)
        if (table[i] != qRgb(i, i, i))
            return false;
    return true;
}

Layout layoutOf(const QImage& image)
{
    const QImage::Format format = image.format();
    const bool indexed = format == QImage::Format_Indexed8 || format == QImage::Format_Mono ||
                         format == QImage::Format_MonoLSB;
    if (format == QImage::Format_Grayscale8 || (indexed && isGreyTable(image.colorTable())))
        return {QImage::Format_Grayscale8, PHOTOMETRIC_MINISBLACK, 1, 8};
    if (format == QImage::Format_Grayscale16)
        return {QImage::Format_Grayscale16, PHOTOMETRIC_MINISBLACK, 1, 16};
    // Indexed images without alpha keep their palette, and Mono and MonoLSB are widened to 8-bit
    // indices.
    if (indexed && !image.hasAlphaChannel())
        return {QImage::Format_Indexed8, PHOTOMETRIC_PALETTE, 1, 8};
    // 64 bits or more a pixel: the 16-bit and floating-point RGBA formats, which are written as
    // 16-bit samples.
    const bool deep = image.depth() >= 64;
    // Only the listed formats hold straight alpha; every other format with alpha is written
    // premultiplied and tagged as associated alpha.
    const bool premultiplied =
        format != QImage::Format_ARGB32 && format != QImage::Format_RGBA8888 &&
        format != QImage::Format_RGBA64 && format != QImage::Format_RGBA16FPx4 &&
        format != QImage::Format_RGBA32FPx4;
    const uint16_t extra = premultiplied ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
    if (deep && !image.hasAlphaChannel())
        return {QImage::Format_RGBX64, PHOTOMETRIC_RGB, 3, 16};
    if (deep)
        return {premultiplied ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBA64,
                PHOTOMETRIC_RGB, 4, 16, extra};
    if (!image.hasAlphaChannel())
        return {QImage::Format_RGB888, PHOTOMETRIC_RGB, 3, 8};
    return {premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888,
            PHOTOMETRIC_RGB, 4, 8, extra};
}

qint64 rowBytes(const Layout& layout, int width)
{
    // Example: 4000 pixels of 8-bit RGB give 4000 × 3 × 8 / 8 = 12,000 bytes.
    return qint64(width) * layout.samples * layout.bits / 8;
}

// Rows [first, first + count) of the source in the layout, packed without padding into `out`.
void packRows(const QImage& image, const Layout& layout, int first, int count, uchar* out)
{
    // A view of the source rows, not a copy.
    QImage rows(image.constScanLine(first), image.width(), count, image.bytesPerLine(),
                image.format());
    // The view carries no colour table, so an indexed source gets its table copied for the
    // conversion to read.
    if (!image.colorTable().isEmpty())
        rows.setColorTable(image.colorTable());
    // Only these rows are converted, so each strip task holds a converted copy of its own rows
    // alone.
    const QImage converted =
        rows.format() == layout.format ? rows : rows.convertToFormat(layout.format);
    const qint64 bytes = rowBytes(layout, image.width());
    for (int y = 0; y < count; ++y) {
        const uchar* line = converted.constScanLine(y);
        uchar* target = out + y * bytes;
        if (layout.format == QImage::Format_RGBX64) {
            // Qt keeps a fourth, unused channel; TIFF stores three.
            const auto* from = reinterpret_cast<const quint16*>(line);
            auto* to = reinterpret_cast<quint16*>(target);
            for (int x = 0; x < image.width(); ++x)
                std::memcpy(to + 3 * x, from + 4 * x, 6);
        } else {
            std::memcpy(target, line, size_t(bytes));
        }
    }
}

bool setResolution(TIFF* tiff, std::optional<QSizeF> dotsPerInch)
{
    // When no resolution is given, no tags are written and the call succeeds.
    return !dotsPerInch || (TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
                            TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(dotsPerInch->width())) &&
                            TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(dotsPerInch->height())));
}

bool setTags(TIFF* tiff, const QImage& image, const Layout& layout, uint32_t rowsPerStrip)
{
    bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(image.width())) &&
              TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(image.height())) &&
              TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
              TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric) &&
              TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples) &&
              TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits) &&
              TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) &&
              TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    if (layout.alpha)
        ok = ok && TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &layout.alpha);
    const QByteArray icc = image.colorSpace().iccProfile();
    if (!icc.isEmpty())
        ok = ok && TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(icc.size()), icc.constData());
    if (layout.photometric == PHOTOMETRIC_PALETTE) {
        std::vector<uint16_t> red(256, 0), green(256, 0), blue(256, 0);
        const QList<QRgb> table = image.colorTable();
        for (int i = 0; i < std::min<int>(256, int(table.size())); ++i) {
            // TIFF colour maps hold 16-bit values, and × 257 maps 0 to 0 and 255 to 65,535.
            // Entries beyond the image's table stay black.
            red[size_t(i)] = uint16_t(qRed(table[i]) * 257);
            green[size_t(i)] = uint16_t(qGreen(table[i]) * 257);
            blue[size_t(i)] = uint16_t(qBlue(table[i]) * 257);
        }
        ok = ok && TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    return ok;
}

// Strips are converted in parallel, a small batch at a time so the buffer stays in the cache,
// and handed to libtiff as they are: uncompressed data needs no encoding.
bool writeStrips(TIFF* tiff, const QImage& source, const Layout& layout, int rowsPerStrip)
{
    const qint64 stripBytes = rowBytes(layout, source.width()) * rowsPerStrip;
    const int strips = (source.height() + rowsPerStrip - 1) / rowsPerStrip;
    // At least one strip per thread, and more when strips are small, so that a batch holds about 8
    // MiB: 256 KiB strips give 32.
    const int batch =
        std::max(WorkPools::parts().maxThreadCount(), int((qint64(8) << 20) / stripBytes));
    // One buffer for a batch, reused by every batch.
    QByteArray buffer(std::min<qint64>(batch, strips) * stripBytes, Qt::Uninitialized);
    for (int first = 0; first < strips; first += batch) {
        std::vector<int> indices(size_t(std::min(batch, strips - first)));
        std::iota(indices.begin(), indices.end(), first);
        QtConcurrent::blockingMap(&WorkPools::parts(), indices, [&](int strip) {
            const int y = strip * rowsPerStrip;
            // The last strip can be short: 1000 rows at 21 a strip give 48 strips, the last of
            // them 13 rows.
            const int rows = std::min(rowsPerStrip, source.height() - y);
            packRows(source, layout, y, rows,
                     reinterpret_cast<uchar*>(buffer.data()) + (strip - first) * stripBytes);
        });
        // Strips are written in strip order once the whole batch is packed; with no compression,
        // the packed bytes are the stored bytes of the strip.
        for (int strip : indices) {
            const int rows = std::min(rowsPerStrip, source.height() - strip * rowsPerStrip);
            const tmsize_t size = tmsize_t(rowBytes(layout, source.width()) * rows);
            // Any short write stops the loop, and the function returns false.
            if (TIFFWriteRawStrip(tiff, uint32_t(strip),
                                  buffer.data() + (strip - first) * stripBytes, size) != size)
                return false;
        }
    }
    return true;
}

// A CMYK picture this reader converts: its size, layout and profile.
struct CmykPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    QByteArray profile;
};

std::optional<CmykPicture> cmykPicture(TIFF* tiff)
{
    uint16_t photometric = 0;
    uint16_t samples = 0;
    uint16_t bits = 0;
    uint16_t planar = 0;
    uint16_t inks = 0;
    uint32_t profileSize = 0;
    const void* profile = nullptr;
    CmykPicture picture;
    // Anything but 8-bit contiguous four-ink CMYK with an embedded profile is refused. Tags
    // missing from the file take libtiff's defaults, except the photometric, the profile and the
    // size, which must be present.
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) ||
        photometric != PHOTOMETRIC_SEPARATED ||
        !TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples) || samples != 4 ||
        !TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits) || bits != 8 ||
        !TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar) ||
        planar != PLANARCONFIG_CONTIG || !TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks) ||
        inks != INKSET_CMYK || !TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileSize, &profile) ||
        !profile || !TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &picture.width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &picture.height))
        return std::nullopt;
    picture.profile = QByteArray(static_cast<const char*>(profile), qsizetype(profileSize));
    return picture;
}

// Reads rows [first, first + count) of CMYK samples into `band`, rows `width * 4` bytes apart.
bool readCmykRows(TIFF* tiff, uint32_t width, uint32_t first, uint32_t count, uchar* band)
{
    const qsizetype rowBytes = qsizetype(width) * 4;
    if (!TIFFIsTiled(tiff)) {
        // TIFFReadScanline decodes whichever strip holds each row.
        for (uint32_t row = 0; row < count; ++row)
            if (TIFFReadScanline(tiff, band + row * rowBytes, first + row) < 0)
                return false;
        return true;
    }
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    // A band must start on a row of tiles and fit inside it, which the band height chosen in
    // decodeCmyk ensures.
    if (tileWidth == 0 || tileHeight == 0 || first % tileHeight || count > tileHeight)
        return false;
    std::vector<uchar> tile(size_t(TIFFTileSize(tiff)));
    for (uint32_t x = 0; x < width; x += tileWidth) {
        // The tile buffer must hold a full tile of four-byte pixels before any rows are copied out
        // of it.
        if (tile.size() < size_t(tileWidth) * tileHeight * 4 ||
            TIFFReadTile(tiff, tile.data(), x, first, 0, 0) < 0)
            return false;
        // The rightmost tile can reach past the image: width 1000 with tiles 256 wide copies 232
        // columns from the tile at 768.
        const uint32_t columns = std::min(tileWidth, width - x);
        for (uint32_t row = 0; row < count; ++row)
            std::memcpy(band + row * rowBytes + qsizetype(x) * 4,
                        tile.data() + size_t(row) * tileWidth * 4, size_t(columns) * 4);
    }
    return true;
}

} // namespace

QImage decodeCmyk(QIODevice& device, qint64 maxBytes)
{
    quietLibtiff();
    // peek leaves the position at the start for libtiff.
    const QByteArray head = device.isOpen() && device.seek(0) ? device.peek(4) : QByteArray();
    // Every TIFF file starts with II or MM, which gives its byte order.
    if (!head.startsWith("II") && !head.startsWith("MM"))
        return {};
    // The "m" in the mode keeps libtiff from memory-mapping, and refuseWrite fills the write
    // callback of this read-only open.
    const Tiff tiff(TIFFClientOpen("tiff", "rm", &device, readFromDevice, refuseWrite, seekDevice,
                                   closeDevice, sizeOfDevice, mapDevice, unmapDevice),
                    TIFFClose);
    const std::optional<CmykPicture> picture = tiff ? cmykPicture(tiff.get()) : std::nullopt;
    // A missing picture or a null transform ends the decode at the check below.
    const std::unique_ptr<IccTransform::CmykToSrgb> convert =
        picture ? IccTransform::CmykToSrgb::make(picture->profile, false) : nullptr;
    // Tiles are read a row of tiles at a time, strips a few rows at a time.
    uint32_t tileHeight = 0;
    const uint32_t bandRows =
        TIFFIsTiled(tiff.get()) && TIFFGetField(tiff.get(), TIFFTAG_TILELENGTH, &tileHeight)
            ? std::max(tileHeight, 1u)
            : 64;
    // Room for the RGB image at three bytes a pixel plus twice a band of CMYK samples: 4000 × 3000
    // with 64-row bands gives 4000 × (9000 + 512) = 38,048,000 bytes.
    if (!convert ||
        qint64(picture->width) * (qint64(picture->height) * 3 + bandRows * 4 * 2) > maxBytes)
        return {};
    QImage image(int(picture->width), int(picture->height), QImage::Format_RGB888);
    if (image.isNull())
        return {};
    // One band buffer, refilled for each band.
    std::vector<uchar> band(size_t(picture->width) * 4 * bandRows);
    uchar* bits = image.bits();
    for (uint32_t first = 0; first < picture->height; first += bandRows) {
        const uint32_t count = std::min(bandRows, picture->height - first);
        if (!readCmykRows(tiff.get(), picture->width, first, count, band.data()))
            return {};
        // Each band is converted straight into its own rows of the image, at the image's line
        // stride.
        convert->convertRows(band.data(), qsizetype(picture->width) * 4,
                             bits + qsizetype(first) * image.bytesPerLine(), image.bytesPerLine(),
                             int(picture->width), int(count));
    }
    // The pixels are now sRGB, whatever the source profile was.
    image.setColorSpace(sRGB());
    uint16_t orientation = ORIENTATION_TOPLEFT;
    // A missing tag gives top-left; TIFF and EXIF number the orientations the same way.
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
    return ExifOrientation::apply(std::move(image), ExifOrientation::ofValue(orientation));
}

bool write(const QImage& image, QIODevice& device, std::optional<QSizeF> dotsPerInch)
{
    quietLibtiff();
    const Layout layout = layoutOf(image);
    // About 256 KiB per strip: small enough to spread over the cores, large enough to be cheap.
    const qint64 bytesPerRow = rowBytes(layout, image.width());
    // Example: 12,000-byte rows give 262,144 / 12,000 = 21 rows a strip. max(1, height) keeps the
    // upper bound of the clamp from falling below the lower one.
    const int rowsPerStrip =
        int(std::clamp<qint64>((qint64(1) << 18) / bytesPerRow, 1, std::max(1, image.height())));
    try {
        // readDevice is the read callback for this write-only open. TIFFClose runs when tiff
        // leaves scope, after the result below has been computed.
        Tiff tiff(TIFFClientOpen("tiff", "w", &device, readDevice, writeDevice, seekDevice,
                                 closeDevice, sizeOfDevice, mapDevice, unmapDevice),
                  TIFFClose);
        // The steps run in order and stop at the first failure; the tags must be set before any
        // strip is written.
        return tiff && setTags(tiff.get(), image, layout, uint32_t(rowsPerStrip)) &&
               setResolution(tiff.get(), dotsPerInch) &&
               writeStrips(tiff.get(), image, layout, rowsPerStrip) &&
               TIFFWriteDirectory(tiff.get());
    } catch (const std::bad_alloc&) {
        // Allocation failures anywhere inside the write surface as the engine's out-of-memory
        // error.
        throw ImageError::outOfMemory();
    }
}

} // namespace TiffCodec
