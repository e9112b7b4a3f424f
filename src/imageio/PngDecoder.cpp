/*
 * Decodes PNG files through libpng into 16-bit RGBA QImages, and tells which files need this path.
 * needsOwnDecoder reads the chunk headers by hand, without libpng. decode creates a Reader, runs
 * readHeader and then readRows, and finally attaches the colour space read from iCCP. Each of the
 * two reading steps guards its libpng calls with its own setjmp, and libpng errors reach that
 * point through the failed handler. Reader frees libpng's structures on every return.
 */
#include "PngCodec.h"

#include <QColorSpace>
#include <QIODevice>
#include <QtEndian>
#include <csetjmp>
#include <png.h>
#include <vector>

namespace {

// Compared with the first eight bytes of the file; the literal's terminating zero is not part of
// the comparison.
constexpr char signature[] = "\x89PNG\r\n\x1a\n";

// Walks the chunks before the image data: IHDR's depth and colour type, and whether tRNS comes.
bool isDeepRgbWithTransparentColour(QIODevice& file)
{
    if (!file.seek(0))
        return false;
    const QByteArray head = file.read(8);
    if (head != QByteArray(signature, 8))
        return false;
    bool deepRgb = false;
    // At most 64 chunks are examined, so a file with that many chunks before its image data counts
    // as not needing this decoder.
    for (int chunks = 0; chunks < 64; ++chunks) {
        // Each chunk begins with a four-byte big-endian data length and a four-byte type.
        const QByteArray chunk = file.read(8);
        if (chunk.size() < 8)
            return false;
        const quint32 length = qFromBigEndian<quint32>(chunk.constData());
        const QByteArray type = chunk.mid(4, 4);
        if (type == "IHDR") {
            const QByteArray data = file.read(13);
            // In IHDR, byte 8 is the bit depth and byte 9 the colour type; 2 is truecolour RGB
            // without alpha.
            deepRgb = data.size() == 13 && quint8(data[8]) == 16 && quint8(data[9]) == 2;
            if (!deepRgb)
                return false;
            // Skips IHDR's CRC, so the loop resumes at the next chunk header.
            file.skip(4);
            continue;
        }
        // A tRNS met before IHDR leaves deepRgb false.
        if (type == "tRNS")
            return deepRgb;
        // tRNS must come before the image data, so reaching IDAT or IEND means the file has none.
        if (type == "IDAT" || type == "IEND")
            return false;
        // Lengths above 1 GiB are refused; otherwise the data and its four-byte CRC are skipped,
        // and a short skip ends the walk.
        if (length > (1u << 30) || file.skip(qint64(length) + 4) != qint64(length) + 4)
            return false;
    }
    return false;
}

struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;

    // Runs on every return from decode, including those that follow a jump back to a setjmp.
    ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
};

// Warnings are dropped.
void silent(png_structp, png_const_charp) {}

// libpng's error handler must not return, so it jumps back to the setjmp of whichever of
// readHeader or readRows is running, and that function then returns false.
void failed(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void readDevice(png_structp png, png_bytep data, png_size_t length)
{
    auto* device = static_cast<QIODevice*>(png_get_io_ptr(png));
    // A short read becomes a libpng error, and so a false return from the step that was reading.
    if (device->read(reinterpret_cast<char*>(data), qint64(length)) != qint64(length))
        png_error(png, "short read");
}

// Reads the header and sets up 16-bit RGBA output in native byte order. The declared size is
// checked against `maxBytes` before libpng sizes its row buffers from it. Only plain values live
// across the jump.
bool readHeader(Reader& reader, QIODevice& file, qint64 maxBytes, png_uint_32& width,
                png_uint_32& height)
{
    // The setjmp sits in this frame so that the jump lands in a function that is still active; any
    // libpng error below makes it return false.
    if (setjmp(png_jmpbuf(reader.png)))
        return false;
    png_set_read_fn(reader.png, &file, readDevice);
    // Raises libpng's own width and height limits so that the maxBytes test below decides which
    // sizes are accepted.
    png_set_user_limits(reader.png, 0x7fffffff, 0x7fffffff);
    png_read_info(reader.png, reader.info);
    width = png_get_image_width(reader.png, reader.info);
    height = png_get_image_height(reader.png, reader.info);
    // Eight bytes a pixel, the size of the RGBA64 image: 4000 × 3000 needs 96,000,000 bytes and is
    // refused when maxBytes is smaller.
    if (width == 0 || height == 0 || qint64(width) * qint64(height) * 8 > maxBytes)
        return false;
    png_set_expand(reader.png); // palette and low-depth grey to 8 bits, tRNS to alpha
    png_set_expand_16(reader.png);
    png_set_gray_to_rgb(reader.png);
    // Opaque filler for sources without alpha, placed after the colour samples.
    png_set_add_alpha(reader.png, 0xffff, PNG_FILLER_AFTER);
    // PNG samples are big-endian; swapping them on little-endian hosts gives the native 16-bit
    // values that QImage's RGBA64 rows hold.
    if (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
        png_set_swap(reader.png);
    // Lets png_read_image run every pass of an interlaced file.
    png_set_interlace_handling(reader.png);
    png_read_update_info(reader.png, reader.info);
    // After the transforms, each row must hold four 16-bit samples a pixel, exactly what the
    // QImage rows hold.
    return png_get_rowbytes(reader.png, reader.info) == png_size_t(width) * 8;
}

bool readRows(Reader& reader, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(reader.png)))
        return false;
    png_read_image(reader.png, rows);
    // Reads the chunks after the image data; passing no info struct discards them.
    png_read_end(reader.png, nullptr);
    return true;
}

// Invalid for a profile QColorSpace cannot hold, which the loader then converts itself.
QColorSpace colourSpaceOf(const Reader& reader)
{
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(reader.png, reader.info, &name, &compression, &profile, &length) && profile &&
        length > 0)
        return QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<const char*>(profile), qsizetype(length)));
    // A file without iCCP is taken as sRGB.
    return QColorSpace(QColorSpace::SRgb);
}

} // namespace

namespace PngCodec {

bool needsOwnDecoder(QIODevice& file)
{
    return file.isOpen() && isDeepRgbWithTransparentColour(file);
}

QImage decode(QIODevice& file, qint64 maxBytes)
{
    Reader reader;
    if (!file.isOpen() || !file.seek(0))
        return {};
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failed, silent);
    if (!reader.png)
        return {};
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info)
        return {};
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    if (!readHeader(reader, file, maxBytes, width, height))
        return {};
    // Null when the allocation fails.
    QImage image(int(width), int(height), QImage::Format_RGBA64);
    if (image.isNull())
        return {};
    std::vector<png_bytep> rows(height);
    // libpng writes each decoded row straight into the image's scanline.
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = image.scanLine(int(y));
    if (!readRows(reader, rows.data()))
        return {};
    image.setColorSpace(colourSpaceOf(reader));
    return image;
}

} // namespace PngCodec
