/*
 * Decodes four-component JPEGs with libjpeg straight to sRGB through the file's ICC profile,
 * giving null for every other JPEG. decodeCmyk() runs the steps in order: create() reads the
 * header with APP2 markers saved, profileOf() assembles the ICC profile, the held size is checked,
 * start() picks a reduced scale and starts decompression, decodeRows() converts 64-row bands, and
 * finish() ends it. libjpeg errors longjmp back into whichever of those steps is running, and the
 * source manager feeds libjpeg from a QIODevice through a 64 KiB buffer.
 */
#include "JpegCodec.h"

#include "ContainerChunks.h"
#include "ExifOrientation.h"
#include "IccTransform.h"
#include "JpegHeader.h"
#include "PixelBuffer.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace JpegCodec {

namespace {

constexpr size_t sourceBufferBytes = size_t(1) << 16;
// Rows decoded before a band is converted, across the cores.
constexpr int bandRows = 64;

struct ErrorManager {
    // First member, so the jpeg_error_mgr pointer libjpeg hands back can be cast to the whole
    // struct in failed().
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void failed(j_common_ptr info)
{
    // libjpeg requires error_exit not to return; this jumps to the setjmp of the step that is
    // running.
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Warnings and messages are dropped instead of printed.
void silent(j_common_ptr) {}

// libjpeg reads the device through a buffer of its own.
struct SourceManager {
    // First member, so info->src casts back to the whole struct in fill().
    jpeg_source_mgr manager;
    QIODevice* device;
    JOCTET buffer[sourceBufferBytes];
};

void noop(j_decompress_ptr) {}

boolean fill(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<SourceManager*>(info->src);
    // Reads up to 64 KiB at a time into the buffer libjpeg then consumes.
    qint64 got = source->device->read(reinterpret_cast<char*>(source->buffer),
                                      qint64(sizeof source->buffer));
    if (got <= 0) {
        // A truncated file ends as if complete; libjpeg fills the rest with grey.
        source->buffer[0] = 0xff;
        source->buffer[1] = JPEG_EOI;
        got = 2;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = size_t(got);
    // TRUE tells libjpeg data is available, so it never suspends.
    return TRUE;
}

void skip(j_decompress_ptr info, long count)
{
    jpeg_source_mgr& source = *info->src;
    // Skips whole buffers while the count exceeds what is buffered, refilling each time, then
    // moves within the last one; past the end of the file each refill is the 2-byte EOI.
    while (count > long(source.bytes_in_buffer)) {
        count -= long(source.bytes_in_buffer);
        fill(info);
    }
    source.next_input_byte += count;
    source.bytes_in_buffer -= size_t(count);
}

struct Decoder {
    jpeg_decompress_struct info{};
    ErrorManager error{};
    // On the heap, since the struct carries the 64 KiB buffer.
    std::unique_ptr<SourceManager> source = std::make_unique<SourceManager>();
    // Set only after jpeg_create_decompress, so a failure before it leaves the destructor nothing
    // to destroy.
    bool created = false;

    ~Decoder()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

// Each step that may fail jumps back to its own setjmp; only plain values live across it.
bool create(Decoder& d, QIODevice& file)
{
    d.info.err = jpeg_std_error(&d.error.manager);
    d.error.manager.error_exit = failed;
    d.error.manager.output_message = silent;
    if (setjmp(d.error.jump))
        return false;
    jpeg_create_decompress(&d.info);
    d.created = true;
    d.source->device = &file;
    d.source->manager.init_source = noop;
    d.source->manager.fill_input_buffer = fill;
    d.source->manager.skip_input_data = skip;
    d.source->manager.resync_to_restart = jpeg_resync_to_restart;
    d.source->manager.term_source = noop;
    d.source->manager.bytes_in_buffer = 0;
    d.source->manager.next_input_byte = nullptr;
    d.info.src = &d.source->manager;
    // ICC profiles travel in APP2 markers, which libjpeg keeps only when asked before the header
    // is read; 0xffff keeps each marker whole.
    jpeg_save_markers(&d.info, JPEG_APP0 + 2, 0xffff);
    jpeg_read_header(&d.info, TRUE);
    return true;
}

QByteArray profileOf(Decoder& d)
{
    JOCTET* data = nullptr;
    unsigned int length = 0;
    // Empty when the JPEG has no profile or reading it fails. libjpeg allocates the profile with
    // malloc, so it is copied and then freed.
    if (setjmp(d.error.jump) || !jpeg_read_icc_profile(&d.info, &data, &length) || !data)
        return {};
    QByteArray profile(reinterpret_cast<const char*>(data), qsizetype(length));
    std::free(data);
    return profile;
}

// Starts decoding, which for a picture in several scans reads them all, once the result and what
// libjpeg holds (`held`) are known to fit in `maxBytes`.
bool start(Decoder& d, int maxPixel, qint64 held, qint64 maxBytes)
{
    if (setjmp(d.error.jump))
        return false;
    // Asking for CMYK gives four samples a pixel; libjpeg turns YCCK sources into CMYK here.
    d.info.out_color_space = JCS_CMYK;
    if (maxPixel > 0) {
        const unsigned longer = std::max(d.info.image_width, d.info.image_height);
        d.info.scale_num = 1;
        d.info.scale_denom = 1;
        // Halves while the longer side would still reach maxPixel after the next halving, down to
        // 1/8: 4000 at maxPixel 1000 stops at 1/4, giving 1000.
        while (d.info.scale_denom < 8 && longer / (d.info.scale_denom * 2) >= unsigned(maxPixel))
            d.info.scale_denom *= 2;
    }
    jpeg_calc_output_dimensions(&d.info);
    const qint64 pixels = qint64(d.info.output_width) * d.info.output_height;
    // The RGB888 result takes 3 bytes a pixel, added to what libjpeg holds; the sum must fit
    // maxBytes.
    if (pixels <= 0 || held + pixels * 3 > maxBytes)
        return false;
    jpeg_start_decompress(&d.info);
    // Any other component count is refused after starting; the Decoder destructor cleans up.
    return d.info.output_components == 4;
}

bool readRows(Decoder& d, JSAMPROW* rows, int count)
{
    if (setjmp(d.error.jump))
        return false;
    for (int done = 0; done < count;) {
        // May return fewer rows than asked, so the loop continues; 0 rows means no progress and
        // fails.
        const JDIMENSION got = jpeg_read_scanlines(&d.info, rows + done, JDIMENSION(count - done));
        if (got == 0)
            return false;
        done += int(got);
    }
    return true;
}

bool finish(Decoder& d)
{
    if (setjmp(d.error.jump))
        return false;
    jpeg_finish_decompress(&d.info);
    return true;
}

// Decodes a band of CMYK rows at a time and converts it into the image across the cores.
bool decodeRows(Decoder& d, const IccTransform::CmykToSrgb& convert, QImage& image)
{
    const int width = image.width();
    // One band of bandRows CMYK rows at 4 bytes a pixel, reused for every band.
    std::vector<JSAMPLE> band(size_t(width) * 4 * bandRows);
    std::vector<JSAMPROW> rows(bandRows);
    for (int i = 0; i < bandRows; ++i)
        rows[size_t(i)] = band.data() + size_t(i) * size_t(width) * 4;
    uchar* bits = image.bits();
    for (int first = 0; first < image.height(); first += bandRows) {
        // The last band is shorter: 150 rows decode as 64, 64 and 22.
        const int count = std::min(bandRows, image.height() - first);
        if (!readRows(d, rows.data(), count))
            return false;
        // Converted rows land at their place in the image, bytesPerLine apart, since QImage rows
        // may be padded.
        convert.convertRows(band.data(), qsizetype(width) * 4,
                            bits + qsizetype(first) * image.bytesPerLine(), image.bytesPerLine(),
                            width, count);
    }
    return true;
}

QImageIOHandler::Transformations orientationOf(QIODevice& file)
{
    // Only the first EXIF APP1 decides; without one the image stays as stored.
    for (const QByteArray& body : ContainerChunks::jpegSegments(file, 0xe1))
        if (body.startsWith(QByteArray("Exif\0\0", 6)))
            return ExifOrientation::ofExif(body);
    return QImageIOHandler::TransformationNone;
}

} // namespace

QImage decodeCmyk(QIODevice& file, qint64 maxBytes, int maxPixel)
{
    // An unopened device, or anything not starting with SOI, gives null so other decoders can try.
    if (!file.isOpen() || !file.seek(0) || file.peek(2) != "\xff\xd8")
        return {};
    Decoder d;
    // Three-component and grey JPEGs return null here.
    if (!create(d, file) || d.info.num_components != 4)
        return {};
    const std::unique_ptr<IccTransform::CmykToSrgb> convert =
        IccTransform::CmykToSrgb::make(profileOf(d), d.info.saw_Adobe_marker);
    if (!convert)
        return {};
    const qint64 reached = file.pos(); // libjpeg's buffer holds what came before
    const std::optional<qint64> held = JpegHeader::wholeImageBytes(file);
    // Seeking back puts the device where libjpeg's next fill continues.
    if (!held || !file.seek(reached) || !start(d, maxPixel, *held, maxBytes))
        return {};
    // The size is the scaled output chosen in start().
    QImage image(int(d.info.output_width), int(d.info.output_height), QImage::Format_RGB888);
    if (image.isNull() || !decodeRows(d, *convert, image) || !finish(d))
        return {};
    // The converted pixels are sRGB.
    image.setColorSpace(sRGB());
    // Orientation is applied last, from the file's first EXIF.
    return ExifOrientation::apply(std::move(image), orientationOf(file));
}

} // namespace JpegCodec
