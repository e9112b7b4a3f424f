#include "IccTransform.h"

#include "PixelBuffer.h"
#include "core/WorkPools.h"

#include <QLoggingCategory>
#include <QtConcurrent>
#include <lcms2.h>
#include <mutex>
#include <numeric>
#include <optional>
#include <vector>

Q_LOGGING_CATEGORY(lcIcc, "tolvane.icc")

namespace IccTransform {

namespace {

// Perceptual: what a profile's maker tunes for showing pictures. Matrix profiles, the ones Qt
// converts itself, give the same colours under every intent.
constexpr cmsUInt32Number renderingIntent = INTENT_PERCEPTUAL;
constexpr int bandRows = 64;

// littleCMS reports nothing unless given a handler; its complaints go to our log.
void quietLcms()
{
    static std::once_flag once;
    std::call_once(once, [] {
        cmsSetLogErrorHandler([](cmsContext, cmsUInt32Number code, const char* text) {
            qCWarning(lcIcc) << code << text;
        });
    });
}

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

Profile openProfile(const QByteArray& icc)
{
    quietLcms();
    if (icc.isEmpty())
        return nullptr;
    return Profile(cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size())));
}

// sRGB's grey: neutral, with the sRGB curve, which is what a grey image tagged sRGB holds.
Profile sRgbGrey()
{
    const cmsFloat64Number curve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* tone = cmsBuildParametricToneCurve(nullptr, 4, curve);
    if (!tone)
        return nullptr;
    Profile grey(cmsCreateGrayProfile(cmsD50_xyY(), tone));
    cmsFreeToneCurve(tone);
    return grey;
}

// Where a format keeps its samples: how littleCMS reads a row, and where each colour sits.
struct Layout {
    cmsUInt32Number rgbInput;
    int bytes;      // per sample
    int stride;     // samples per pixel
    int offsets[3]; // of R, G, B; a grey image has only the first
    bool grey;

    // The first sample read as grey, the rest skipped.
    cmsUInt32Number greyInput() const
    {
        return COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(bytes) | EXTRA_SH(stride - 1);
    }
};

constexpr bool littleEndian = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;

std::optional<Layout> layoutOf(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        // 0xAARRGGBB words: B, G, R, A in memory on little-endian machines.
        return littleEndian ? Layout{TYPE_BGRA_8, 1, 4, {2, 1, 0}, false}
                            : Layout{TYPE_ARGB_8, 1, 4, {1, 2, 3}, false};
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
        return Layout{TYPE_RGBA_8, 1, 4, {0, 1, 2}, false};
    case QImage::Format_RGB888:
        return Layout{TYPE_RGB_8, 1, 3, {0, 1, 2}, false};
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
        return Layout{TYPE_RGBA_16, 2, 4, {0, 1, 2}, false};
    case QImage::Format_Grayscale8:
        return Layout{TYPE_GRAY_8, 1, 1, {0, 0, 0}, true};
    case QImage::Format_Grayscale16:
        return Layout{TYPE_GRAY_16, 2, 1, {0, 0, 0}, true};
    default:
        return std::nullopt;
    }
}

// Formats littleCMS cannot read as they are become the nearest straight format it can.
QImage::Format readableFormat(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_ARGB32_Premultiplied:
        return QImage::Format_ARGB32;
    case QImage::Format_RGBA8888_Premultiplied:
        return QImage::Format_RGBA8888;
    case QImage::Format_RGBA64_Premultiplied:
        return QImage::Format_RGBA64;
    default:
        break;
    }
    if (layoutOf(image.format()))
        return image.format();
    const bool deep = image.depth() > 32;
    if (image.hasAlphaChannel())
        return deep ? QImage::Format_RGBA64 : QImage::Format_RGBA8888;
    return deep ? QImage::Format_RGBX64 : QImage::Format_RGBX8888;
}

// A transform from `source` to sRGB reading `input` and writing plain RGB or grey samples.
Transform makeTransform(const Profile& source, cmsUInt32Number input, int bytes, bool greyOutput)
{
    const Profile target = greyOutput ? sRgbGrey() : Profile(cmsCreate_sRGBProfile());
    if (!target)
        return nullptr;
    const cmsUInt32Number output = greyOutput ? (bytes == 2 ? TYPE_GRAY_16 : TYPE_GRAY_8)
                                              : (bytes == 2 ? TYPE_RGB_16 : TYPE_RGB_8);
    return Transform(
        cmsCreateTransform(source.get(), input, target.get(), output, renderingIntent, 0));
}

// Converts every row through a row of plain samples, then puts them back where the format keeps
// them, so alpha and padding stay as they are.
void convertRows(QImage& image, const Layout& layout, const Transform& transform, int channels)
{
    uchar* bits = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    const int width = image.width();
    QList<int> bands;
    for (int y = 0; y < image.height(); y += bandRows)
        bands.append(y);
    QtConcurrent::blockingMap(&WorkPools::parts(), bands, [&](int first) {
        std::vector<uchar> plain(size_t(width) * size_t(channels * layout.bytes));
        const int last = std::min(image.height(), first + bandRows);
        for (int y = first; y < last; ++y) {
            uchar* row = bits + qsizetype(y) * bytesPerLine;
            cmsDoTransform(transform.get(), row, plain.data(), cmsUInt32Number(width));
            const uchar* from = plain.data();
            for (int x = 0; x < width; ++x) {
                uchar* pixel = row + qsizetype(x) * layout.stride * layout.bytes;
                for (int c = 0; c < channels; ++c, from += layout.bytes)
                    std::memcpy(pixel + layout.offsets[c] * layout.bytes, from,
                                size_t(layout.bytes));
            }
        }
    });
}

// A palette's colours are converted instead of its pixels.
bool convertTable(QImage& image, const Profile& source, bool greyProfile)
{
    QList<QRgb> table = image.colorTable();
    const Layout words = *layoutOf(QImage::Format_ARGB32);
    const Transform transform =
        makeTransform(source, greyProfile ? words.greyInput() : words.rgbInput, 1, false);
    if (!transform || table.isEmpty())
        return bool(transform);
    std::vector<uchar> rgb(size_t(table.size()) * 3);
    cmsDoTransform(transform.get(), table.constData(), rgb.data(), cmsUInt32Number(table.size()));
    for (qsizetype i = 0; i < table.size(); ++i) {
        const uchar* c = rgb.data() + 3 * i;
        table[i] = qRgba(c[0], c[1], c[2], qAlpha(table[i]));
    }
    image.setColorTable(table);
    return true;
}

} // namespace

bool toSRGB(QImage& image, const QByteArray& icc)
{
    const Profile source = openProfile(icc);
    if (image.isNull() || !source)
        return false;
    const cmsColorSpaceSignature space = cmsGetColorSpace(source.get());
    const bool greyProfile = space == cmsSigGrayData;
    if (space != cmsSigRgbData && !greyProfile)
        return false;
    const QImage::Format format = image.format();
    if (format == QImage::Format_Indexed8 || format == QImage::Format_Mono ||
        format == QImage::Format_MonoLSB) {
        if (!convertTable(image, source, greyProfile))
            return false;
        image.setColorSpace(sRGB());
        return true;
    }
    const std::optional<Layout> readable = layoutOf(readableFormat(image));
    if (!readable || (readable->grey && !greyProfile))
        return false;
    const bool greyOutput = readable->grey;
    const cmsUInt32Number input = greyProfile ? readable->greyInput() : readable->rgbInput;
    const Transform transform = makeTransform(source, input, readable->bytes, greyOutput);
    if (!transform)
        return false;
    // Same-depth conversions (premultiplied to straight, the usual case) happen in place.
    image.convertTo(readableFormat(image));
    if (image.isNull())
        return false;
    convertRows(image, *readable, transform, greyOutput ? 1 : 3);
    image.setColorSpace(sRGB());
    return true;
}

std::unique_ptr<CmykToSrgb> CmykToSrgb::make(const QByteArray& icc, bool inverted)
{
    const Profile source = openProfile(icc);
    if (!source || cmsGetColorSpace(source.get()) != cmsSigCmykData)
        return nullptr;
    const Profile target(cmsCreate_sRGBProfile());
    void* transform =
        target ? cmsCreateTransform(source.get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8,
                                    target.get(), TYPE_RGB_8, renderingIntent, 0)
               : nullptr;
    if (!transform)
        return nullptr;
    return std::unique_ptr<CmykToSrgb>(new CmykToSrgb(transform));
}

CmykToSrgb::~CmykToSrgb()
{
    cmsDeleteTransform(m_transform);
}

void CmykToSrgb::convert(const uchar* cmyk, uchar* rgb, int count) const
{
    cmsDoTransform(m_transform, cmyk, rgb, cmsUInt32Number(count));
}

void CmykToSrgb::convertRows(const uchar* cmyk, qsizetype cmykStride, uchar* rgb,
                             qsizetype rgbStride, int width, int rows) const
{
    QList<int> indices(rows);
    std::iota(indices.begin(), indices.end(), 0);
    QtConcurrent::blockingMap(&WorkPools::parts(), indices, [&](int row) {
        convert(cmyk + row * cmykStride, rgb + row * rgbStride, width);
    });
}

} // namespace IccTransform
