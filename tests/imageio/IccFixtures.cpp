/*
 * Builds test fixtures for colour management with littleCMS, libjpeg, libpng chunks, libtiff,
 * libwebp and libheif. tableProfile makes ICC v4 profiles whose A2B0 tag is a sampled grid, filled
 * by a function from device values to Lab. lutRgbProfile, lutGreyProfile and cmykProfile use it to
 * give RGB, grey and CMYK tables. patches makes block-patterned samples, and managed converts them
 * to an sRGB reference with littleCMS. The encoders wrap the same samples, with an optional
 * embedded profile, as JPEG, PNG, TIFF, WebP or HEIF bytes, and difference compares decoded
 * results with the reference. Encoders that only write to a file go through a temporary file or
 * memory stream, which is read back once it is closed.
 */
#include "IccFixtures.h"

#include "TestSupport.h"

#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <jpeglib.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <memory>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace IccFixtures {

namespace {

// Asks littleCMS for the size first with a null buffer, then fills a buffer of that size. The
// profile handle is closed here, so callers hand over ownership.
QByteArray saved(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(qsizetype(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// A profile whose device-to-Lab table (A2B0) samples `toLab` (device values 0…1 in, Lab out).
using ToLab = std::function<cmsCIELab(const double* device)>;

// gridPoints nodes per input channel: 17 for RGB gives 17³ = 4913 nodes; 9 for CMYK gives 9⁴ =
// 6561.
QByteArray tableProfile(cmsColorSpaceSignature space, cmsProfileClassSignature kind, int channels,
                        int gridPoints, const ToLab& toLab)
{
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    // Version 4.3 with a Lab connection space and a D50 white point, matching the Lab values the
    // sampler encodes.
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, kind);
    cmsSetColorSpace(profile, space);
    cmsSetPCS(profile, cmsSigLabData);
    cmsSetHeaderRenderingIntent(profile, INTENT_PERCEPTUAL);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(description, "en", "US", "Tolvane test table profile");
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);

    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, cmsUInt32Number(channels), 3);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, cmsUInt32Number(gridPoints),
                                             cmsUInt32Number(channels), 3, nullptr);
    // littleCMS calls the sampler once per grid node with 16-bit inputs. It scales them to 0…1,
    // asks toLab through the cargo pointer, and encodes the resulting Lab back into 16-bit values.
    cmsStageSampleCLut16bit(
        table,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
            double device[cmsMAXCHANNELS];
            for (int i = 0; i < cmsMAXCHANNELS; ++i)
                device[i] = in[i] / 65535.0;
            const cmsCIELab lab = (*static_cast<const ToLab*>(cargo))(device);
            cmsFloat2LabEncoded(out, &lab);
            return TRUE;
        },
        const_cast<ToLab*>(&toLab), 0);
    // The v4 table type: identity curves around the grid.
    cmsPipelineInsertStage(pipeline, cmsAT_END,
                           cmsStageAllocToneCurves(nullptr, cmsUInt32Number(channels), nullptr));
    // The order is curves, grid, curves, so the A2B0 tag has the curve–table–curve form of the v4
    // type.
    cmsPipelineInsertStage(pipeline, cmsAT_END, table);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    cmsPipelineFree(pipeline);
    return saved(profile);
}

// Lab (D50) of colours given in another profile, through littleCMS.
class ToLabVia {
public:
    // Takes ownership of from and closes it once the transform to a v4 Lab profile exists; from
    // then on only the transform is used.
    ToLabVia(cmsHPROFILE from, cmsUInt32Number format)
    {
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        m_transform = cmsCreateTransform(from, format, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
        cmsCloseProfile(lab);
        cmsCloseProfile(from);
    }
    ~ToLabVia() { cmsDeleteTransform(m_transform); }
    // Converts a single pixel given as doubles in the source format into D50 Lab.
    cmsCIELab operator()(const double* values) const
    {
        cmsCIELab lab;
        cmsDoTransform(m_transform, values, &lab, 1);
        return lab;
    }

private:
    // Created in the constructor and deleted only in the destructor.
    cmsHTRANSFORM m_transform;
};

cmsHPROFILE adobeRgb()
{
    // An RGB matrix profile with these primaries, a white point at 6504 K and one gamma of
    // 563/256, about 2.199, shared by all three channels.
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return profile;
}

// open_memstream grows a buffer that becomes valid in data and size when the stream is flushed or
// closed; the caller must free it with free.
std::unique_ptr<FILE, decltype(&std::fclose)> memoryFile(char** data, size_t* size)
{
    return {open_memstream(data, size), std::fclose};
}

} // namespace

QByteArray lutRgbProfile()
{
    // Sampling a matrix profile into a grid gives a table profile with the same colours, which
    // QColorSpace rejects but littleCMS reads.
    const ToLabVia adobe(adobeRgb(), TYPE_RGB_DBL);
    return tableProfile(cmsSigRgbData, cmsSigInputClass, 3, 17,
                        [&](const double* rgb) { return adobe(rgb); });
}

QByteArray lutGreyProfile()
{
    // 128 points per channel give the single grey input a fine curve.
    return tableProfile(cmsSigGrayData, cmsSigInputClass, 1, 128, [](const double* grey) {
        // Scales the D50 white linearly by the grey level, so 0.5 is half the white's luminance,
        // about 76 in L*.
        cmsCIEXYZ xyz = {cmsD50_XYZ()->X * grey[0], cmsD50_XYZ()->Y * grey[0],
                         cmsD50_XYZ()->Z * grey[0]};
        cmsCIELab lab;
        cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
        return lab;
    });
}

QByteArray cmykProfile()
{
    const ToLabVia srgb(cmsCreate_sRGBProfile(), TYPE_RGB_DBL);
    return tableProfile(cmsSigCmykData, cmsSigOutputClass, 4, 9, [&](const double* ink) {
        // Dot gain darkens mid tones; black ink leaves a little light.
        const auto gained = [](double v) { return 1 - std::pow(1 - v, 1.7); };
        // Full black ink reaches 0.88, so 12 percent of the light still passes.
        const double k = 0.88 * gained(ink[3]);
        // Each channel also loses a little to one neighbouring ink: 10, 15 and 5 percent, so the
        // table is not a plain inversion.
        const double rgb[3] = {(1 - gained(ink[0])) * (1 - 0.1 * gained(ink[1])) * (1 - k),
                               (1 - gained(ink[1])) * (1 - 0.15 * gained(ink[2])) * (1 - k),
                               (1 - gained(ink[2])) * (1 - 0.05 * gained(ink[0])) * (1 - k)};
        return srgb(rgb);
    });
}

QByteArray patches(int width, int height, int components)
{
    QByteArray samples(qsizetype(width) * height * components, '\0');
    // Blocks of 8 pixels, rounded up: 71 columns make 9 blocks across. The max keeps the divisions
    // below from hitting zero for a single block.
    const int across = std::max(1, (width + 7) / 8);
    const int down = std::max(1, (height + 7) / 8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int px = x / 8;
            const int py = y / 8;
            // u and v spread the block index over 0…255: with 8 blocks across, u = px × 255 / 7,
            // so the last column reaches 255.
            const int u = px * 255 / std::max(1, across - 1);
            const int v = py * 255 / std::max(1, down - 1);
            // The third and fourth channels cycle through 4 and 5 levels across the blocks, so
            // neighbouring patches differ in every channel.
            const int values[4] = {u, v, (px + py) % 4 * 85, (px * 3 + py) % 5 * 60};
            char* pixel = samples.data() + (qsizetype(y) * width + x) * components;
            if (components == 1)
                pixel[0] = char((px + py * across) * 255 / std::max(1, across * down - 1));
            else
                for (int c = 0; c < components; ++c)
                    pixel[c] = char(values[c]);
        }
    return samples;
}

QImage managed(const QByteArray& samples, int width, int height, int components,
               const QByteArray& profile)
{
    cmsHPROFILE from = cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    // Components pick the littleCMS input layout: 1 grey, 3 RGB, anything else CMYK.
    const cmsUInt32Number format = components == 1   ? TYPE_GRAY_8
                                   : components == 3 ? TYPE_RGB_8
                                                     : TYPE_CMYK_8;
    cmsHTRANSFORM transform =
        cmsCreateTransform(from, format, to, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    QImage image(width, height, QImage::Format_RGB888);
    // Converts one row at a time, because QImage rows are padded to four bytes: 71 × 3 = 213 bytes
    // would not line up with a single whole-picture transform.
    for (int y = 0; y < height; ++y)
        cmsDoTransform(transform, samples.constData() + qsizetype(y) * width * components,
                       image.scanLine(y), cmsUInt32Number(width));
    cmsDeleteTransform(transform);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    return image;
}

QByteArray jpeg(const QByteArray& samples, int width, int height, int components,
                const QByteArray& profile)
{
    char* data = nullptr;
    size_t size = 0;
    {
        // The stream lives in this block, so it is closed, and data and size are final, before
        // they are copied below.
        auto out = memoryFile(&data, &size);
        jpeg_compress_struct info{};
        jpeg_error_mgr error{};
        info.err = jpeg_std_error(&error);
        jpeg_create_compress(&info);
        jpeg_stdio_dest(&info, out.get());
        info.image_width = JDIMENSION(width);
        info.image_height = JDIMENSION(height);
        info.input_components = components;
        info.in_color_space = components == 1   ? JCS_GRAYSCALE
                              : components == 3 ? JCS_RGB
                                                : JCS_CMYK;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 100, TRUE);
        // A sampling factor of 1 on every component keeps full-resolution chroma, so colour errors
        // come from the profile route rather than from subsampling.
        for (int c = 0; c < info.num_components; ++c)
            info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
        jpeg_start_compress(&info, TRUE);
        // libjpeg takes the profile after jpeg_start_compress and before the first scanline.
        if (!profile.isEmpty())
            jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(profile.constData()),
                                   unsigned(profile.size()));
        QByteArray row(qsizetype(width) * components, '\0');
        for (int y = 0; y < height; ++y) {
            row = samples.mid(qsizetype(y) * width * components, row.size());
            if (components == 4)
                for (char& v : row)
                    v = char(255 - quint8(v)); // Adobe's convention: 255 is no ink
            JSAMPROW rows[1] = {reinterpret_cast<JSAMPLE*>(row.data())};
            jpeg_write_scanlines(&info, rows, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
    }
    // The stream's buffer is copied out and then released with free, as open_memstream requires.
    QByteArray bytes(data, qsizetype(size));
    std::free(data);
    return bytes;
}

QByteArray png(const QByteArray& samples, int width, int height, int components,
               const QByteArray& profile, bool alpha)
{
    // PNG colour types: 0 grey or 2 RGB, plus 4 for alpha, giving 4 or 6.
    const int colourType = (components == 1 ? 0 : 2) | (alpha ? 4 : 0);
    const QByteArray colour =
        profile.isEmpty()
            ? QByteArray()
            : TestSupport::pngChunk("iCCP", QByteArray("test\0\0", 6) + qCompress(profile).mid(4));
    return TestSupport::plainPng(quint32(width), quint32(height), 8, colourType, samples, colour);
}

QByteArray tiff(const QByteArray& samples, int width, int height, int components,
                const QByteArray& profile, bool tiled)
{
    // libtiff writes to a path here, so the file lives in a temporary directory and is read back
    // after closing.
    QTemporaryDir dir;
    const QByteArray path = dir.filePath("fixture.tif").toLocal8Bit();
    {
        // TIFFClose runs when this block ends, before the file is read back.
        const std::unique_ptr<TIFF, decltype(&TIFFClose)> out(TIFFOpen(path.constData(), "w"),
                                                              TIFFClose);
        TIFFSetField(out.get(), TIFFTAG_IMAGEWIDTH, uint32_t(width));
        TIFFSetField(out.get(), TIFFTAG_IMAGELENGTH, uint32_t(height));
        TIFFSetField(out.get(), TIFFTAG_SAMPLESPERPIXEL, uint16_t(components));
        TIFFSetField(out.get(), TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(out.get(), TIFFTAG_PHOTOMETRIC,
                     components == 1   ? PHOTOMETRIC_MINISBLACK
                     : components == 3 ? PHOTOMETRIC_RGB
                                       : PHOTOMETRIC_SEPARATED);
        TIFFSetField(out.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        if (!profile.isEmpty())
            TIFFSetField(out.get(), TIFFTAG_ICCPROFILE, uint32_t(profile.size()),
                         profile.constData());
        if (!tiled) {
            // One strip holds every row, so the whole sample buffer is written in one call.
            TIFFSetField(out.get(), TIFFTAG_ROWSPERSTRIP, uint32_t(height));
            TIFFWriteEncodedStrip(out.get(), 0, const_cast<char*>(samples.constData()),
                                  tmsize_t(samples.size()));
        } else {
            constexpr int side = 16;
            TIFFSetField(out.get(), TIFFTAG_TILEWIDTH, uint32_t(side));
            TIFFSetField(out.get(), TIFFTAG_TILELENGTH, uint32_t(side));
            // Each tile is zero-filled first, so the parts past the right or bottom edge hold
            // zeros.
            QByteArray tile(side * side * components, '\0');
            for (int y0 = 0; y0 < height; y0 += side)
                for (int x0 = 0; x0 < width; x0 += side) {
                    tile.fill('\0');
                    // Copies only the columns inside the picture: for width 71, the tile at x0 64
                    // takes 7 pixels per row.
                    for (int y = y0; y < std::min(height, y0 + side); ++y)
                        tile.replace((y - y0) * side * components,
                                     (std::min(width, x0 + side) - x0) * components,
                                     samples.mid((qsizetype(y) * width + x0) * components,
                                                 (std::min(width, x0 + side) - x0) * components));
                    TIFFWriteTile(out.get(), tile.data(), uint32_t(x0), uint32_t(y0), 0, 0);
                }
        }
    }
    return TestSupport::readBytes(QString::fromLocal8Bit(path));
}

QByteArray webp(const QByteArray& samples, int width, int height, const QByteArray& profile)
{
    uint8_t* encoded = nullptr;
    // Samples must be three bytes per pixel with rows packed at width × 3.
    const size_t size = WebPEncodeLosslessRGB(reinterpret_cast<const uint8_t*>(samples.constData()),
                                              width, height, width * 3, &encoded);
    const WebPData image = {encoded, size};
    // The final 1 asks the mux to copy the image data, which is freed at the end together with the
    // mux.
    WebPMux* mux = WebPMuxCreate(&image, 1);
    const WebPData icc = {reinterpret_cast<const uint8_t*>(profile.constData()),
                          size_t(profile.size())};
    // The ICCP chunk is added only for a non-empty profile, before the file is assembled.
    if (!profile.isEmpty())
        WebPMuxSetChunk(mux, "ICCP", &icc, 1);
    WebPData assembled = {nullptr, 0};
    WebPMuxAssemble(mux, &assembled);
    const QByteArray bytes(reinterpret_cast<const char*>(assembled.bytes),
                           qsizetype(assembled.size));
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    WebPFree(encoded);
    return bytes;
}

QByteArray heif(const QByteArray& samples, int width, int height, const QByteArray& profile)
{
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, 100);
    // Quality 100 with 4:4:4 chroma keeps the encoding as close as HEVC allows to the samples.
    heif_encoder_set_parameter(encoder, "chroma", "444");
    heif_image* image = nullptr;
    heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // Rows are copied one at a time, because the plane's stride can be wider than width × 3.
    for (int y = 0; y < height; ++y)
        std::memcpy(plane + qsizetype(y) * stride, samples.constData() + qsizetype(y) * width * 3,
                    size_t(width) * 3);
    if (!profile.isEmpty())
        heif_image_set_raw_color_profile(image, "prof", profile.constData(),
                                         size_t(profile.size()));
    heif_context_encode_image(context, image, encoder, nullptr, nullptr);
    QTemporaryDir dir;
    const QString path = dir.filePath("fixture.heic");
    // The encoded file is written to a temporary path and read back as bytes.
    heif_context_write_to_file(context, path.toLocal8Bit().constData());
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return TestSupport::readBytes(path);
}

Difference difference(const QImage& a, const QImage& b)
{
    const QImage left = a.convertToFormat(QImage::Format_RGB888);
    const QImage right = b.convertToFormat(QImage::Format_RGB888);
    Difference d;
    // A size mismatch or a null picture counts as the worst result, 255 for both mean and largest,
    // so such a comparison fails any limit.
    if (left.size() != right.size() || left.isNull()) {
        d.mean = d.largest = 255;
        return d;
    }
    qint64 total = 0;
    for (int y = 0; y < left.height(); ++y)
        for (int x = 0; x < 3 * left.width(); ++x) {
            const int delta = std::abs(left.constScanLine(y)[x] - right.constScanLine(y)[x]);
            total += delta;
            d.largest = std::max(d.largest, delta);
        }
    // The mean divides by the number of channel values: 64 × 48 × 3 = 9216 for the standard
    // fixtures.
    d.mean = double(total) / (3.0 * left.width() * left.height());
    return d;
}

} // namespace IccFixtures
