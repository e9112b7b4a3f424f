/*
 * Reads HEIC, HEIF and AVIF files through libheif, and writes HEVC ones. Each reading entry point
 * opens the primary image with openPrimary. That call hands libheif a QIODevice through four
 * reader callbacks and keeps the device, context and handle together in Opened, so libheif's later
 * reads still find them. decodePrimary turns a handle into an 8-bit QImage and tags its colour
 * with applyColour, which tries nclx code points first, then an ICC profile, then a littleCMS
 * conversion. embeddedThumbnail chooses among the stored thumbnails and applies HeifTransforms
 * steps to the one it picks, while encode builds a fresh context from a QImage and gathers
 * libheif's output in a QByteArray.
 */
#include "HeifCodec.h"

#include "HeifTransforms.h"
#include "IccTransform.h"
#include "PixelBuffer.h"
#include "core/EngineError.h"
#include "core/FileNames.h"
#include "core/RegularFile.h"

#include <QLoggingCategory>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <libheif/heif.h>
#include <memory>
#include <mutex>
#include <vector>

// Warnings from heifOk carry this category, so they can be filtered on their own.
Q_LOGGING_CATEGORY(lcHeif, "tolvane.heif")

namespace {

void initHeif()
{
    // Reading and encoding may begin on several threads at once; call_once runs heif_init a single
    // time and makes any concurrent first caller wait until it has returned.
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

using Context = std::unique_ptr<heif_context, decltype(&heif_context_free)>;
using Handle = std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)>;
using Image = std::unique_ptr<heif_image, decltype(&heif_image_release)>;
using Encoder = std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)>;

// The one boundary where libheif's errors become ours.
bool heifOk(const heif_error& error, const QString& path = {})
{
    // Only the code decides success; the message is used just for the log line.
    if (error.code == heif_error_Ok)
        return true;
    qCWarning(lcHeif) << FileNames::lastPathComponent(path) << error.message;
    return false;
}

// The primary image of a context that `read` filled (from a file or from memory).
template <typename Read> Handle openPrimaryWith(Context& context, const QString& path, Read read)
{
    // reset frees any context the caller's Context already held before a new one is allocated.
    initHeif();
    context.reset(heif_context_alloc());
    // A failed allocation yields a null handle, as a failed read does, so callers need to test
    // only the handle.
    if (!context)
        return Handle(nullptr, heif_image_handle_release);
    // Any error from `read` stops here; heifOk has already logged it, with the file name when one
    // was given.
    if (!heifOk(read(context.get()), path))
        return Handle(nullptr, heif_image_handle_release);
    heif_image_handle* handle = nullptr;
    if (!heifOk(heif_context_get_primary_image_handle(context.get(), &handle), path))
        return Handle(nullptr, heif_image_handle_release);
    return Handle(handle, heif_image_handle_release);
}

// libheif reads lazily, so the device lives as long as the context; members end in reverse.
struct Opened {
    std::unique_ptr<QIODevice> device;
    Context context{nullptr, heif_context_free};
    // A null primary marks a failed open; context may still be set when the read itself failed.
    Handle primary{nullptr, heif_image_handle_release};
};

// userdata is the QIODevice pointer that openPrimary passes to heif_context_read_from_reader.
QIODevice& deviceOf(void* userdata)
{
    return *static_cast<QIODevice*>(userdata);
}

int64_t positionOf(void* userdata)
{
    return deviceOf(userdata).pos();
}

// libheif takes 0 as success. A short read, at end of file or on a device error, returns -1, so
// libheif fails instead of parsing a partial buffer.
int readFrom(void* data, size_t size, void* userdata)
{
    const qint64 wanted = qint64(size);
    return deviceOf(userdata).read(static_cast<char*>(data), wanted) == wanted ? 0 : -1;
}

int seekTo(int64_t position, void* userdata)
{
    return deviceOf(userdata).seek(position) ? 0 : -1;
}

// The file is complete on disk, so a target either lies within its size or beyond its end; libheif
// is never told to wait for more data.
heif_reader_grow_status reaches(int64_t target, void* userdata)
{
    return target <= deviceOf(userdata).size() ? heif_reader_grow_status_size_reached
                                               : heif_reader_grow_status_size_beyond_eof;
}

// 1 is the reader API version; the callbacks follow in libheif's order: position, read, seek, wait
// for size.
const heif_reader deviceReader = {1, positionOf, readFrom, seekTo, reaches};

Opened openPrimary(const RegularFile& file)
{
    Opened opened;
    opened.device = file.device();
    // A device that did not open gives an Opened with a null context and a null primary.
    if (!opened.device->isOpen())
        return opened;
    // The lambda passes the device held in `opened`, which stays alive as long as the context
    // because both are returned together.
    opened.primary = openPrimaryWith(opened.context, file.path(), [&](heif_context* context) {
        return heif_context_read_from_reader(context, &deviceReader, opened.device.get(), nullptr);
    });
    return opened;
}

bool hasProfile(const heif_image_handle* handle)
{
    // prof and rICC both carry ICC data, while nclx carries only code points; not_present means no
    // tag at all.
    const auto type = heif_image_handle_get_color_profile_type(handle);
    return type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC;
}

bool hasColourTag(const heif_image_handle* handle)
{
    return heif_image_handle_get_color_profile_type(handle) != heif_color_profile_type_not_present;
}

QColorSpace::TransferFunction transferOf(heif_transfer_characteristics transfer, float& gamma)
{
    switch (transfer) {
    case heif_transfer_characteristic_linear:
        return QColorSpace::TransferFunction::Linear;
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_M:
        gamma = 2.2f;
        return QColorSpace::TransferFunction::Gamma;
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G:
        gamma = 2.8f;
        return QColorSpace::TransferFunction::Gamma;
    default:
        // sRGB, the BT.709 family and curves Qt cannot express are shown with the sRGB curve.
        return QColorSpace::TransferFunction::SRgb;
    }
}

// Colour declared by code points (primaries and transfer) instead of an ICC profile.
QColorSpace colorSpaceOfNclx(const heif_image_handle* handle)
{
    heif_color_profile_nclx* raw = nullptr;
    // A missing or unreadable nclx block falls back to sRGB.
    if (heif_image_handle_get_nclx_color_profile(handle, &raw).code != heif_error_Ok || !raw)
        return sRGB();
    const std::unique_ptr<heif_color_profile_nclx, decltype(&heif_nclx_color_profile_free)> nclx(
        raw, heif_nclx_color_profile_free);
    float gamma = 0;
    const QColorSpace::TransferFunction transfer =
        transferOf(nclx->transfer_characteristics, gamma);
    // The primaries count as sRGB when they are BT.709 (the same ones sRGB uses), when they are
    // unspecified, or when the red or white x coordinate is zero or negative.
    const bool srgbPrimaries = nclx->color_primaries == heif_color_primaries_ITU_R_BT_709_5 ||
                               nclx->color_primaries == heif_color_primaries_unspecified ||
                               nclx->color_primary_red_x <= 0 || nclx->color_primary_white_x <= 0;
    // For example, BT.709 primaries with a transfer curve that falls to the default case come back
    // as plain sRGB().
    if (srgbPrimaries && transfer == QColorSpace::TransferFunction::SRgb)
        return sRGB();
    if (srgbPrimaries)
        return QColorSpace(QColorSpace::Primaries::SRgb, transfer, gamma);
    const QColorSpace space(QPointF(nclx->color_primary_white_x, nclx->color_primary_white_y),
                            QPointF(nclx->color_primary_red_x, nclx->color_primary_red_y),
                            QPointF(nclx->color_primary_green_x, nclx->color_primary_green_y),
                            QPointF(nclx->color_primary_blue_x, nclx->color_primary_blue_y),
                            transfer, gamma);
    // Coordinates that QColorSpace rejects as invalid also fall back to sRGB.
    return space.isValid() ? space : sRGB();
}

QByteArray profileOf(const heif_image_handle* handle)
{
    if (!hasProfile(handle))
        return {};
    // The buffer is sized from libheif's reported profile size and then filled in place.
    QByteArray icc(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)),
                   Qt::Uninitialized);
    if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
        return {};
    return icc;
}

// Tags the image with the handle's colour. A profile QColorSpace cannot hold (a lookup table) is
// converted to sRGB through littleCMS instead; pictures without any are sRGB.
void applyColour(QImage& image, const heif_image_handle* handle)
{
    // nclx is handled first because profileOf returns nothing for it.
    if (heif_image_handle_get_color_profile_type(handle) == heif_color_profile_type_nclx) {
        image.setColorSpace(colorSpaceOfNclx(handle));
        return;
    }
    const QByteArray icc = profileOf(handle);
    // fromIccProfile gives an invalid space for profiles that Qt cannot represent. In that case
    // toSRGB converts the pixels and tags them itself; when it fails as well, the pixels stay as
    // decoded and are tagged sRGB.
    const QColorSpace space = icc.isEmpty() ? sRGB() : QColorSpace::fromIccProfile(icc);
    if (space.isValid())
        image.setColorSpace(space);
    else if (!IccTransform::toSRGB(image, icc))
        image.setColorSpace(sRGB());
}

// The primary image, 8 bits per channel; null when unreadable or over `maxBytes` decoded.
QImage decodePrimary(Handle handle, const QString& path, qint64 maxBytes)
{
    if (!handle)
        return {};
    // The sizes are 64-bit so that width * height * 4 cannot overflow. For example, 8000 x 6000
    // gives 192,000,000 bytes against maxBytes, and this count of four bytes holds even when RGB
    // is decoded with three.
    const qint64 width = heif_image_handle_get_width(handle.get());
    const qint64 height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0 || width * height * 4 > maxBytes)
        return {};
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
    heif_image* raw = nullptr;
    // Interleaved 8-bit chroma makes libheif convert 10- and 12-bit sources down to 8 bits.
    const heif_chroma chroma = alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
    if (!heifOk(heif_decode_image(handle.get(), &raw, heif_colorspace_RGB, chroma, nullptr), path))
        return {};
    Image decoded(raw, heif_image_release);
    int stride = 0;
    const uint8_t* plane =
        heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    // Checking the plane's size against the handle's keeps the copy below from reading past the
    // decoded plane.
    if (!plane || heif_image_get_width(decoded.get(), heif_channel_interleaved) != width ||
        heif_image_get_height(decoded.get(), heif_channel_interleaved) != height)
        return {};
    QImage image(int(width), int(height), alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    // A null QImage here means the allocation failed.
    if (image.isNull())
        return {};
    const size_t rowBytes = size_t(width) * (alpha ? 4 : 3);
    // Rows are copied one at a time because libheif's stride and QImage's bytesPerLine may each
    // exceed rowBytes.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), plane + qint64(y) * stride, rowBytes);
    // The colour is applied last because applyColour may convert the copied pixels in place.
    applyColour(image, handle.get());
    return image;
}

} // namespace

namespace HeifCodec {

bool sniff(const RegularFile& file)
{
    // sniffData needs at least 12 of these bytes and passes no more than 64 to libheif.
    const std::unique_ptr<QIODevice> device = file.device();
    return device->isOpen() && sniffData(device->read(64));
}

std::optional<QSize> pixelSize(const RegularFile& file)
{
    const Opened opened = openPrimary(file);
    if (!opened.primary)
        return std::nullopt;
    const int width = heif_image_handle_get_width(opened.primary.get());
    const int height = heif_image_handle_get_height(opened.primary.get());
    if (width <= 0 || height <= 0)
        return std::nullopt;
    return QSize(width, height);
}

QImage decode(const RegularFile& file, qint64 maxBytes)
{
    // opened stays in scope until decodePrimary returns, so the context and device that the moved
    // handle still reads from remain alive.
    Opened opened = openPrimary(file);
    return decodePrimary(std::move(opened.primary), file.path(), maxBytes);
}

bool sniffData(const QByteArray& bytes)
{
    // Generic HEIF ("mif1") and image sequences ("avis", "msf1") are not "supported" by the
    // type check, yet libheif reads their primary image; only what it rules out goes elsewhere.
    return bytes.size() >= 12 &&
           heif_check_filetype(reinterpret_cast<const uint8_t*>(bytes.constData()),
                               int(std::min<qsizetype>(bytes.size(), 64))) != heif_filetype_no;
}

QImage decodeData(const QByteArray& bytes, qint64 maxBytes)
{
    // The context reads `bytes` in place; both live until the image is copied out.
    Context context(nullptr, heif_context_free);
    // An empty path means heifOk logs no file name for this in-memory source.
    Handle handle = openPrimaryWith(context, {}, [&](heif_context* opened) {
        return heif_context_read_from_memory_without_copy(opened, bytes.constData(),
                                                          size_t(bytes.size()), nullptr);
    });
    return decodePrimary(std::move(handle), {}, maxBytes);
}

QImage embeddedThumbnail(const RegularFile& file, int minLongerSide, qint64 maxBytes)
{
    const Opened opened = openPrimary(file);
    const Handle& primary = opened.primary;
    // The primary's item ID is needed to look up its own transform steps in the map read below.
    heif_item_id primaryId = 0;
    if (!primary ||
        heif_context_get_primary_image_ID(opened.context.get(), &primaryId).code != heif_error_Ok)
        return {};
    const int count = heif_image_handle_get_number_of_thumbnails(primary.get());
    if (count <= 0)
        return {};
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    heif_image_handle_get_list_of_thumbnail_IDs(primary.get(), ids.data(), count);
    // std::max(1, …) keeps a zero height from dividing by zero.
    const double pictureAspect = double(heif_image_handle_get_width(primary.get())) /
                                 std::max(1, heif_image_handle_get_height(primary.get()));
    // HeifTransforms::read gets a separate device from the file; its map is keyed by item ID.
    const std::map<std::uint32_t, HeifTransforms::Steps> steps =
        HeifTransforms::read(*file.device());
    const auto stepsOf = [&steps](heif_item_id id) {
        const auto found = steps.find(id);
        return found == steps.end() ? HeifTransforms::Steps() : found->second;
    };
    // A thumbnail without rotations of its own is stored the way the picture is stored, so the
    // picture's own apply to it as well.
    const HeifTransforms::Steps pictureSteps = stepsOf(primaryId);

    // The smallest thumbnail that is still large enough and shows the picture's shape.
    Handle best(nullptr, heif_image_handle_release);
    HeifTransforms::Steps bestSteps;
    int bestSide = 0;
    for (heif_item_id id : ids) {
        heif_image_handle* raw = nullptr;
        if (heif_image_handle_get_thumbnail(primary.get(), id, &raw).code != heif_error_Ok)
            continue;
        Handle candidate(raw, heif_image_handle_release);
        // A thumbnail with steps of its own gets none added here; one without takes the picture's
        // steps, which are applied after decoding.
        const HeifTransforms::Steps extra =
            stepsOf(id).empty() ? pictureSteps : HeifTransforms::Steps();
        int width = heif_image_handle_get_width(raw);
        int height = heif_image_handle_get_height(raw);
        // Sides are compared as the thumbnail will be shown once its extra steps are applied.
        if (HeifTransforms::swapsSides(extra))
            std::swap(width, height);
        const int side = std::max(width, height);
        const double aspect = double(width) / std::max(1, height);
        // The tolerance is 2% of the picture's aspect. For a 4032 x 3024 picture (1.333), a 320 x
        // 240 thumbnail passes, and a 320 x 320 one (1.0) is skipped.
        if (std::abs(aspect - pictureAspect) > 0.02 * pictureAspect)
            continue;
        // The smallest qualifying side wins, and on a tie the first one found stays.
        if (side >= minLongerSide && (!best || side < bestSide)) {
            best = std::move(candidate);
            bestSteps = extra;
            bestSide = side;
        }
    }
    if (!best)
        return {};
    // Thumbnails rarely carry a colour tag of their own; the picture's is the one that applies.
    const bool ownTag = hasColourTag(best.get());
    QImage image = decodePrimary(std::move(best), file.path(), maxBytes);
    // decodePrimary has tagged an untagged thumbnail sRGB; this replaces that tag with the
    // picture's colour, and may convert the pixels through littleCMS.
    if (!image.isNull() && !ownTag)
        applyColour(image, primary.get());
    return HeifTransforms::apply(std::move(image), bestSteps);
}

QByteArray exif(const RegularFile& file, qint64 maxBytes)
{
    const Opened opened = openPrimary(file);
    heif_item_id id = 0;
    // Only the first Exif block is taken.
    if (!opened.primary ||
        heif_image_handle_get_list_of_metadata_block_IDs(opened.primary.get(), "Exif", &id, 1) < 1)
        return {};
    const size_t size = heif_image_handle_get_metadata_size(opened.primary.get(), id);
    // Fewer than 4 bytes leave no room for the offset word.
    if (size < 4 || size > size_t(maxBytes))
        return {};
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    if (!heifOk(heif_image_handle_get_metadata(opened.primary.get(), id, data.data()), file.path()))
        return {};
    // The block starts with the offset of its TIFF header.
    const quint32 offset = qFromBigEndian<quint32>(data.constData());
    // For example, a size of 1000 with an offset of 6 returns the 990 bytes from byte 10 on, and
    // an offset above size - 4 returns empty. size >= 4 keeps size - 4 from wrapping.
    return offset <= size - 4 ? data.mid(4 + qsizetype(offset)) : QByteArray();
}

bool canEncode(qint64 width, qint64 height)
{
    // Every shape at least this thick was measured to encode; thinner ones depend on the length.
    constexpr qint64 safeSide = 64;
    // Sides above 65535 are refused before any trial encode.
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
        return false;
    if (std::min(width, height) >= safeSide)
        return true;
    // Only thin shapes reach this point, and the answer comes from encoding a real grey picture at
    // quality 10.
    QImage flat(int(width), int(height), QImage::Format_RGB888);
    if (flat.isNull())
        return false;
    flat.fill(Qt::gray);
    try {
        // An out-of-memory throw during the trial counts as not encodable.
        return !encode(flat, 10).isEmpty();
    } catch (const ImageError&) {
        return false;
    }
}

QByteArray encode(const QImage& image, int quality, const QByteArray& exif)
{
    initHeif();
    // Alpha chooses between the 4-byte and 3-byte interleaved chroma, and the source is converted
    // to the matching QImage format.
    const bool alpha = image.hasAlphaChannel();
    const QImage source =
        image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    // convertToFormat returns a null image when it cannot allocate.
    if (source.isNull())
        throw ImageError::outOfMemory();

    Context context(heif_context_alloc(), heif_context_free);
    heif_encoder* rawEncoder = nullptr;
    if (!context || !heifOk(heif_context_get_encoder_for_format(
                        context.get(), heif_compression_HEVC, &rawEncoder)))
        return {};
    Encoder encoder(rawEncoder, heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder.get(), quality);

    heif_image* rawImage = nullptr;
    const heif_chroma chroma = alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
    if (!heifOk(heif_image_create(source.width(), source.height(), heif_colorspace_RGB, chroma,
                                  &rawImage)))
        return {};
    Image heifImage(rawImage, heif_image_release);
    // A plane of 8 bits per sample; a failure here is reported as running out of memory.
    if (!heifOk(heif_image_add_plane(heifImage.get(), heif_channel_interleaved, source.width(),
                                     source.height(), 8)))
        throw ImageError::outOfMemory();
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(heifImage.get(), heif_channel_interleaved, &stride);
    const size_t rowBytes = size_t(source.width()) * (alpha ? 4 : 3);
    // The rows are copied one by one because libheif's stride and QImage's row length may differ.
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(plane + qint64(y) * stride, source.constScanLine(y), rowBytes);

    heif_image_handle* rawHandle = nullptr;
    if (!heifOk(heif_context_encode_image(context.get(), heifImage.get(), encoder.get(), nullptr,
                                          &rawHandle)))
        return {};
    const Handle handle(rawHandle, heif_image_handle_release);
    // The EXIF data is attached to the encoded image's handle. If attaching fails, the whole
    // output is dropped.
    if (!exif.isEmpty() && !heifOk(heif_context_add_exif_metadata(
                               context.get(), handle.get(), exif.constData(), int(exif.size()))))
        return {};
    QByteArray bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    // A lambda without captures converts to the function pointer that libheif expects. Each chunk
    // is appended to the QByteArray passed as userdata, and every call reports success.
    writer.write = [](heif_context*, const void* data, size_t size, void* userdata) {
        static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
    };
    // Writing stops at libheif's first error, and any bytes already gathered are thrown away.
    if (!heifOk(heif_context_write(context.get(), &writer, &bytes)))
        return {};
    return bytes;
}

} // namespace HeifCodec
