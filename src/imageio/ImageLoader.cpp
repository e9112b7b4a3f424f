/*
 * Turns files and byte arrays into upright sRGB QImages by trying decoders in a fixed order: HEIF,
 * the own deep-PNG decoder, the managed CMYK path for JPEG and TIFF, Qt's readers, and libwebp
 * last for WebP files Qt cannot open. Each Qt pass goes through FileReader, which gets a fresh
 * device view of the file, so the sniffers and the readers never share a read position.
 * Orientation comes from the reader's auto-transform or, for PNG and WebP, from the container's
 * EXIF through leftToUs(). The Qt-reader and libwebp results leave through a toSRGB() overload,
 * and pixelSize() and thumbnail() apply the same orientation, so their sizes match the upright
 * picture load() returns.
 */
#include "ImageLoader.h"

#include "BmpHeader.h"
#include "EmbeddedProfile.h"
#include "ExifOrientation.h"
#include "HeifCodec.h"
#include "IccTransform.h"
#include "JpegCodec.h"
#include "JpegHeader.h"
#include "PixelBuffer.h"
#include "PngCodec.h"
#include "TiffCodec.h"
#include "WebpCodec.h"
#include "core/EngineError.h"
#include "core/FileNames.h"
#include "core/RegularFile.h"
#include "core/WorkPools.h"

#include <QBuffer>
#include <QImageReader>
#include <QSemaphore>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>

namespace ImageLoader {

namespace {

// A reader over a view of the file of its own; the view is made first so it outlives the reader.
class FileReader {
public:
    // The device is taken in the initializer list and handed to the reader in the body, so the
    // reader only ever sees a device that already exists.
    FileReader(const RegularFile& file, bool autoTransform) : m_device(file.device())
    {
        m_reader.setDecideFormatFromContent(true);
        m_reader.setDevice(m_device.get());
        m_reader.setAutoTransform(autoTransform);
    }
    QImageReader& operator*() { return m_reader; }
    QImageReader* operator->() { return &m_reader; }

private:
    // Declared before m_reader so it is built first and destroyed last; the reader's device
    // pointer stays valid for the reader's whole life.
    std::unique_ptr<QIODevice> m_device;
    QImageReader m_reader;
};

// libjpeg holds a picture in several scans whole, whatever size is read; refuse it before
// decoding when that alone is over the limit.
bool withinDecodeLimit(QImageReader& reader, qint64 limitBytes = decodeLimitBytes)
{
    // Only JPEG is checked here; every other format passes.
    if (reader.format() != "jpeg")
        return true;
    QIODevice& device = *reader.device();
    // The header scan moves the device, so the start position is restored and the reader decodes
    // from where it would have. A JPEG whose held size cannot be worked out is refused.
    const qint64 start = device.pos();
    const std::optional<qint64> held = JpegHeader::wholeImageBytes(device);
    device.seek(start);
    return held && *held <= limitBytes;
}

// Images leave the loader in sRGB so every later step works in one colour space.
QImage toSRGB(QImage image)
{
    // An image without a valid colour space is returned untagged and unconverted; one already in
    // sRGB is returned as it is.
    if (!image.isNull() && image.colorSpace().isValid() && image.colorSpace() != sRGB())
        image.convertToColorSpace(sRGB());
    return image;
}

// toSRGB() also for profiles Qt's readers could not use or did not look for: those are read
// from the file and converted through littleCMS where QColorSpace cannot hold them.
QImage toSRGB(QImage image, QIODevice& file)
{
    // A reader that found a usable profile has already tagged the image, so the file is searched
    // only when the colour space is invalid.
    if (image.isNull() || image.colorSpace().isValid())
        return toSRGB(std::move(image));
    const QByteArray profile = EmbeddedProfile::of(file);
    // Without an embedded profile the pixels are left as they are, untagged.
    if (profile.isEmpty())
        return image;
    if (const QColorSpace space = QColorSpace::fromIccProfile(profile); space.isValid()) {
        image.setColorSpace(space);
        return toSRGB(std::move(image));
    }
    // The result is ignored: when littleCMS cannot use the profile the image comes back unchanged
    // and untagged.
    IccTransform::toSRGB(image, profile);
    return image;
}

QImage toSRGB(QImage image, const RegularFile& file)
{
    return toSRGB(std::move(image), *file.device());
}

// CMYK JPEGs and TIFFs with their profile, which Qt's readers would convert without it; null for
// every other file. JPEGs are decoded at a smaller scale when `maxPixel` allows.
QImage managedCmyk(QIODevice& file, qint64 limitBytes, int maxPixel = 0)
{
    // The JPEG decoder gives null for anything but a four-component JPEG it can convert, which
    // lets the TIFF decoder try; TIFFs get no reduced-scale decode.
    QImage image = JpegCodec::decodeCmyk(file, limitBytes, maxPixel);
    return image.isNull() ? TiffCodec::decodeCmyk(file, limitBytes) : image;
}

QSize fitWithin(QSize size, int maxPixel)
{
    // Scales the longer side down to maxPixel, keeping the aspect ratio; sizes already within it,
    // and empty ones, come back unchanged. 4000×3000 at 1000 gives 1000×750; 10000×1 at 100 gives
    // 100×1 because each side is kept at least 1.
    const int longer = std::max(size.width(), size.height());
    if (longer <= maxPixel || longer <= 0)
        return size;
    const double scale = double(maxPixel) / longer;
    return QSize(std::max(1, int(std::lround(size.width() * scale))),
                 std::max(1, int(std::lround(size.height() * scale))));
}

QImage shrinkToFit(const QImage& image, int maxPixel)
{
    const QSize target = fitWithin(image.size(), maxPixel);
    // A null image passes through, since its 0×0 size already fits.
    if (image.isNull() || target == image.size())
        return image;
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Full HEIF decodes take a whole picture's memory and several cores each; an import of many
// photos runs only a few at once so memory stays flat.
QSemaphore& fullHeifDecodes()
{
    // At most two full decodes run at once; other callers block in acquire() until one of them
    // finishes.
    static QSemaphore slots(2);
    return slots;
}

QImage heifThumbnail(const RegularFile& file, int maxPixel)
{
    // An embedded thumbnail, when HeifCodec finds one for maxPixel, avoids both the full decode
    // and the semaphore.
    QImage embedded = HeifCodec::embeddedThumbnail(file, maxPixel, decodeLimitBytes);
    if (!embedded.isNull())
        return embedded;
    fullHeifDecodes().acquire();
    // Releases the slot when the function returns, also when the decode throws.
    const QSemaphoreReleaser slot(fullHeifDecodes(), 1);
    return shrinkToFit(HeifCodec::decode(file, decodeLimitBytes), maxPixel);
}

// Qt's PNG and WebP readers ignore the EXIF orientation those files may hold; it is read and
// applied here instead. Other formats are turned by their readers.
bool orientationLeftToUs(QImageReader& reader)
{
    const QByteArray format = reader.format();
    // Only when the reader applies no transformation itself, so an orientation is never applied
    // twice.
    return reader.transformation() == QImageIOHandler::TransformationNone &&
           (format == "png" || format == "webp");
}

QImageIOHandler::Transformations leftToUs(QImageReader& reader, QIODevice& file)
{
    return orientationLeftToUs(reader) ? ExifOrientation::ofContainer(file)
                                       : QImageIOHandler::TransformationNone;
}

QImageIOHandler::Transformations leftToUs(QImageReader& reader, const RegularFile& file)
{
    return orientationLeftToUs(reader) ? ExifOrientation::ofContainer(*file.device())
                                       : QImageIOHandler::TransformationNone;
}

bool isRotated(const QImageReader& reader, QImageIOHandler::Transformations own)
{
    // Qt's Rotate270 includes the Rotate90 bit, so this is true for both quarter turns, whether
    // the reader or the file's EXIF applies them; those turns swap width and height.
    return (reader.transformation() | own) & QImageIOHandler::TransformationRotate90;
}

// Decoders of our own (libwebp, the deep PNG one) return the stored orientation.
QImage upright(QImage image, const RegularFile& file)
{
    return ExifOrientation::apply(std::move(image), ExifOrientation::ofContainer(*file.device()));
}

QImage deepPng(const RegularFile& file)
{
    return upright(PngCodec::decode(*file.device(), decodeLimitBytes), file);
}

bool needsOwnPngDecoder(const RegularFile& file)
{
    return PngCodec::needsOwnDecoder(*file.device());
}

bool isWebp(const RegularFile& file)
{
    return WebpCodec::sniff(*file.device());
}

// libwebp, for WebP files Qt's plugin cannot open.
QImage decodeWebP(const RegularFile& file)
{
    return upright(WebpCodec::decodeData(file.readAll(decodeLimitBytes), decodeLimitBytes), file);
}

} // namespace

void configureReaders()
{
    // The shift turns bytes into mebibytes, the unit Qt's allocation limit takes: a limit of 512
    // MiB in bytes becomes 512.
    QImageReader::setAllocationLimit(int(decodeLimitBytes >> 20));
}

const QSet<QString>& supportedExtensions()
{
    static const QSet<QString> extensions{"png", "jpg",  "jpeg", "webp", "heic", "heif",
                                          "tif", "tiff", "bmp",  "gif",  "avif"};
    return extensions;
}

std::optional<QSize> pixelSize(const QString& path)
{
    return pixelSize(RegularFile(path));
}

std::optional<QSize> pixelSize(const RegularFile& file)
{
    if (!file.isOpen())
        return std::nullopt;
    // A HEIF whose size HeifCodec cannot read falls through to Qt's readers.
    if (HeifCodec::sniff(file))
        if (const std::optional<QSize> size = HeifCodec::pixelSize(file))
            return size;
    FileReader reader(file, true);
    QSize size = reader->size();
    // When Qt's BMP reader gives no size, BmpHeader reads it from the header directly.
    if (!size.isValid() && reader->format() == "bmp")
        size = BmpHeader::size(*file.device()).value_or(QSize());
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    // Transposed so the size matches the upright image load() returns.
    if (isRotated(*reader, leftToUs(*reader, file)))
        size.transpose();
    return size;
}

QImage thumbnail(const QString& path, int maxPixel)
{
    return thumbnail(RegularFile(path), maxPixel);
}

QImage thumbnail(const RegularFile& file, int maxPixel)
{
    // A non-positive maxPixel or an unopened file gives a null image instead of throwing, unlike
    // load().
    if (maxPixel <= 0 || !file.isOpen())
        return {};
    if (HeifCodec::sniff(file))
        if (QImage image = heifThumbnail(file, maxPixel); !image.isNull())
            return toSRGB(shrinkToFit(image, maxPixel));
    if (needsOwnPngDecoder(file))
        return toSRGB(shrinkToFit(deepPng(file), maxPixel), file);
    // CMYK results skip toSRGB() here, as they do in load() and decodeData().
    if (QImage cmyk = managedCmyk(*file.device(), decodeLimitBytes, maxPixel); !cmyk.isNull())
        return shrinkToFit(cmyk, maxPixel);
    FileReader reader(file, true);
    const QImageIOHandler::Transformations own = leftToUs(*reader, file);
    const bool rotated = isRotated(*reader, own);
    const QSize stored = reader->size();
    // The scaled size is given in stored orientation: a stored 4000×3000 turned a quarter shows as
    // 3000×4000, fits 1000 as 750×1000, and is requested as 1000×750.
    if (stored.isValid()) {
        // The scaled size applies before the orientation is.
        QSize display = rotated ? stored.transposed() : stored;
        QSize target = fitWithin(display, maxPixel);
        if (target != display)
            reader->setScaledSize(rotated ? target.transposed() : target);
    }
    // Checked after setScaledSize(): what libjpeg holds whole does not shrink with the scale.
    if (!withinDecodeLimit(*reader))
        return {};
    QImage image = ExifOrientation::apply(reader->read(), own);
    // A failed Qt read of a WebP falls back to libwebp, whose result upright() has already turned.
    if (image.isNull() && isWebp(file))
        image = decodeWebP(file);
    // shrinkToFit() also catches readers that ignore setScaledSize() and the libwebp fallback.
    return toSRGB(shrinkToFit(image, maxPixel), file);
}

QFuture<QImage> preview(const QString& path, int maxPixel)
{
    // Runs thumbnail() on the views pool; path and maxPixel are captured by value so the task does
    // not depend on the caller's variables.
    return QtConcurrent::run(&WorkPools::views(),
                             [path, maxPixel] { return thumbnail(path, maxPixel); });
}

QImage load(const QString& path)
{
    return load(RegularFile(path));
}

QImage load(const RegularFile& file)
{
    const QString name = FileNames::lastPathComponent(file.path());
    // Unlike thumbnail(), every failure throws cannotRead naming the file's last path component.
    if (!file.isOpen())
        throw ImageError::cannotRead(name);
    if (HeifCodec::sniff(file))
        if (QImage image = HeifCodec::decode(file, decodeLimitBytes); !image.isNull())
            return toSRGB(image);
    // No fallback: a PNG that needs the own decoder and fails in it throws.
    if (needsOwnPngDecoder(file)) {
        QImage image = deepPng(file);
        if (image.isNull())
            throw ImageError::cannotRead(name);
        return toSRGB(image, file);
    }
    if (QImage cmyk = managedCmyk(*file.device(), decodeLimitBytes); !cmyk.isNull())
        return cmyk;
    // The Qt pass runs only when pixelSize() reports a non-empty size.
    if (pixelSize(file)) {
        // First with orientation applied, then without: if the oriented read gives null, the
        // picture is read once more as stored. Each pass builds a new FileReader, so it starts at
        // the file's beginning.
        for (const bool turned : {true, false}) {
            FileReader reader(file, turned);
            // An over-limit JPEG throws at once instead of trying the second pass.
            if (!withinDecodeLimit(*reader))
                throw ImageError::cannotRead(name);
            const QImageIOHandler::Transformations own =
                turned ? leftToUs(*reader, file) : QImageIOHandler::TransformationNone;
            if (QImage image = ExifOrientation::apply(reader->read(), own); !image.isNull())
                return toSRGB(image, file);
        }
    }
    // Reached when no Qt reader produced an image, including when pixelSize() found no size.
    if (isWebp(file)) {
        QImage image = decodeWebP(file);
        if (!image.isNull())
            return toSRGB(image, file);
    }
    throw ImageError::cannotRead(name);
}

QImage decodeData(const QByteArray& bytes, qint64 limitBytes)
{
    // Same order as load(), over bytes in memory, but failures give a null image instead of
    // throwing, and limitBytes replaces the file limit.
    if (HeifCodec::sniffData(bytes))
        if (QImage image = HeifCodec::decodeData(bytes, limitBytes); !image.isNull())
            return toSRGB(image);
    // `container` serves the CMYK decoders and the profile and orientation lookups; the readers
    // get buffers of their own.
    QBuffer container;
    container.setData(bytes);
    container.open(QIODevice::ReadOnly);
    if (QImage cmyk = managedCmyk(container, limitBytes); !cmyk.isNull())
        return cmyk;
    for (const bool turned : {true, false}) {
        // Each pass uses a new buffer so the reader starts at byte 0.
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader;
        reader.setDevice(&buffer);
        reader.setDecideFormatFromContent(true);
        reader.setAutoTransform(turned);
        // An over-limit JPEG ends the whole call with a null image.
        if (!withinDecodeLimit(reader, limitBytes))
            return {};
        const QImageIOHandler::Transformations own =
            turned ? leftToUs(reader, container) : QImageIOHandler::TransformationNone;
        QImage image = ExifOrientation::apply(reader.read(), own);
        if (!image.isNull())
            return toSRGB(image, container);
    }
    // Last try: libwebp, with the EXIF orientation applied here since there is no file for
    // upright().
    return toSRGB(ExifOrientation::apply(WebpCodec::decodeData(bytes, limitBytes),
                                         ExifOrientation::ofContainer(container)),
                  container);
}

QImage resize(const QImage& image, int width, int height)
{
    // Null input and non-positive sizes are both reported as outOfMemory.
    if (image.isNull() || width <= 0 || height <= 0)
        throw ImageError::outOfMemory();
    QImage source = image;
    // Opaque images go to RGBX8888 and ones with alpha to premultiplied RGBA8888, so smooth
    // scaling blends colours weighted by alpha and the result is a 32-bit format.
    if (!source.hasAlphaChannel() && source.format() != QImage::Format_RGBX8888)
        source.convertTo(QImage::Format_RGBX8888);
    else if (source.hasAlphaChannel() && source.format() != QImage::Format_RGBA8888_Premultiplied)
        source.convertTo(QImage::Format_RGBA8888_Premultiplied);
    QImage result = source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A null or wrong-sized result is reported as outOfMemory.
    if (result.isNull() || result.width() != width || result.height() != height)
        throw ImageError::outOfMemory();
    return result;
}

} // namespace ImageLoader
