/*
 * Wraps libwebp for detecting, decoding and encoding WebP. Decoding checks the declared dimensions
 * against a byte budget before any pixels are decoded, then copies libwebp's RGBA output into a
 * PixelBuffer. Encoding writes through a memory writer, and when EXIF is given, the mux API
 * reassembles the output with an EXIF chunk. Memory allocated by libwebp is released through
 * WebPFree via WebPBytes.
 */
#include "WebpCodec.h"

#include "PixelBuffer.h"

#include <cstring>
#include <memory>
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace {
struct WebPDeleter {
    void operator()(uint8_t* p) const { WebPFree(p); }
};
using WebPBytes = std::unique_ptr<uint8_t, WebPDeleter>;

// The picture in the extended container with an EXIF chunk after it.
QByteArray withExif(const WebPData& image, const QByteArray& exif)
{
    // With copy_data 0, the mux refers to `image` and `exif` without copying them, so both must
    // outlive it.
    const std::unique_ptr<WebPMux, decltype(&WebPMuxDelete)> mux(WebPMuxCreate(&image, 0),
                                                                 WebPMuxDelete);
    const WebPData metadata = {reinterpret_cast<const uint8_t*>(exif.constData()),
                               size_t(exif.size())};
    WebPData assembled = {nullptr, 0};
    // Any mux failure yields empty bytes, never the picture without its EXIF.
    if (!mux || WebPMuxSetChunk(mux.get(), "EXIF", &metadata, 0) != WEBP_MUX_OK ||
        WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK)
        return {};
    const QByteArray bytes(reinterpret_cast<const char*>(assembled.bytes),
                           qsizetype(assembled.size));
    WebPDataClear(&assembled);
    return bytes;
}
} // namespace

namespace WebpCodec {

bool sniff(QIODevice& file)
{
    if (!file.isOpen() || !file.seek(0))
        return false;
    const QByteArray head = file.read(12);
    // Bytes 0 to 3 are "RIFF", 4 to 7 a size, 8 to 11 "WEBP".
    return head.size() == 12 && head.startsWith("RIFF") && head.endsWith("WEBP");
}

QImage decodeData(const QByteArray& bytes, qint64 maxBytes)
{
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    int width = 0;
    int height = 0;
    // Check the declared size first so a tiny file cannot make us allocate gigabytes.
    if (!WebPGetInfo(data, size_t(bytes.size()), &width, &height) || width <= 0 || height <= 0 ||
        qint64(width) * height * 4 > maxBytes)
        return {};
    WebPBytes decoded(WebPDecodeRGBA(data, size_t(bytes.size()), &width, &height));
    if (!decoded || width <= 0 || height <= 0)
        return {};
    // A failing PixelBuffer allocation, or anything else thrown here, becomes a null image.
    try {
        PixelBuffer buffer(width, height);
        std::memcpy(buffer.data(), decoded.get(), size_t(4 * buffer.width() * buffer.height()));
        return buffer.makeImage(true);
    } catch (...) {
        return {};
    }
}

QByteArray encode(const PixelBuffer& buffer, bool lossless, float quality, const QByteArray& exif)
{
    // The settings of WebPEncodeRGBA and WebPEncodeLosslessRGBA, plus libwebp's second thread.
    WebPConfig config;
    WebPPicture picture;
    // When lossless, the requested quality is replaced by a fixed 70.
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, lossless ? 70.0f : quality) ||
        !WebPPictureInit(&picture))
        return {};
    config.lossless = lossless ? 1 : 0;
    config.thread_level = 1;
    // Lossless encoding takes ARGB samples and lossy encoding YUV, so the import converts to the
    // one the encoder will use.
    picture.use_argb = lossless ? 1 : 0;
    picture.width = int(buffer.width());
    picture.height = int(buffer.height());
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const bool ok = WebPPictureImportRGBA(&picture, buffer.data(), int(buffer.bytesPerRow())) &&
                    WebPEncode(&config, &picture);
    // Freed before `ok` is tested, so the imported samples are released on every path.
    WebPPictureFree(&picture);
    // The encoded bytes are owned here and freed on every return, including after withExif has
    // copied them.
    WebPBytes owned(writer.mem);
    if (!ok || writer.size < 1 || !owned)
        return {};
    if (!exif.isEmpty())
        return withExif({owned.get(), writer.size}, exif);
    return QByteArray(reinterpret_cast<const char*>(owned.get()), qsizetype(writer.size));
}

} // namespace WebpCodec
