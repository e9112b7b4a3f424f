/*
 * Finds the raw ICC profile of an image file by trying JPEG, PNG, WebP and TIFF in turn. The first
 * three lean on ContainerChunks, whose signature checks make a walk over any other format come
 * back empty, so the first non-empty result wins. The JPEG reader joins numbered APP2 pieces, and
 * the PNG reader inflates the zlib stream of iCCP. The TIFF reader asks TiffTags for the profile
 * tag and then puts the device back.
 */
#include "EmbeddedProfile.h"

#include "ContainerChunks.h"
#include "TiffTags.h"

#include <QMap>
#include <zlib.h>

namespace EmbeddedProfile {

namespace {

// Print profiles run to a few megabytes; nothing real comes near this.
constexpr qint64 maxProfileBytes = qint64(64) << 20;
constexpr quint16 iccTag = 34675;

// JPEG: "ICC_PROFILE\0", the segment's number from 1 and the count, then a piece of the profile.
QByteArray jpegProfile(QIODevice& file)
{
    const QByteArray prefix("ICC_PROFILE\0", 12);
    QMap<int, QByteArray> pieces;
    int count = 0;
    // Each piece is stored under its sequence number, so pieces that arrive out of order are still
    // joined in order; a repeated number keeps the later piece.
    for (const QByteArray& body : ContainerChunks::jpegSegments(file, 0xe2)) {
        if (!body.startsWith(prefix) || body.size() < 14)
            continue;
        const int number = quint8(body[12]);
        // The count is taken from the last ICC segment read.
        count = quint8(body[13]);
        pieces.insert(number, body.mid(14));
    }
    QByteArray profile;
    // A gap in the numbering drops the whole profile, and a count of zero gives an empty one.
    for (int number = 1; number <= count; ++number) {
        if (!pieces.contains(number))
            return {};
        profile += pieces.value(number);
    }
    return profile;
}

// PNG: a name, a zero byte, the compression method (0) and the profile deflated with zlib.
QByteArray pngProfile(QIODevice& file)
{
    const QByteArray chunk = ContainerChunks::png(file, "iCCP", maxProfileBytes, true);
    const qsizetype nul = chunk.indexOf('\0');
    // At least the compression-method byte must follow the name, and it must be zero.
    if (nul < 0 || nul + 2 > chunk.size() || chunk[nul + 1] != 0)
        return {};
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return {};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.constData() + nul + 2));
    stream.avail_in = uInt(chunk.size() - nul - 2);
    QByteArray profile;
    int result = Z_OK;
    // Inflates in 64 KiB steps and stops growing once the size cap is reached.
    while (result == Z_OK && profile.size() < maxProfileBytes) {
        const qsizetype done = profile.size();
        profile.resize(done + (qsizetype(1) << 16));
        stream.next_out = reinterpret_cast<Bytef*>(profile.data() + done);
        stream.avail_out = 1u << 16;
        result = inflate(&stream, Z_NO_FLUSH);
        // Trims the step's buffer to the bytes that inflate actually wrote.
        profile.resize(done + (qsizetype(1) << 16) - stream.avail_out);
    }
    inflateEnd(&stream);
    // Anything short of a complete stream, whether corrupt data or a profile past the cap, gives
    // no profile.
    return result == Z_STREAM_END ? profile : QByteArray();
}

QByteArray tiffProfile(QIODevice& file)
{
    const qint64 start = file.pos();
    const std::optional<TiffTags> tags = TiffTags::read(file);
    QByteArray profile = tags ? tags->bytes(iccTag, maxProfileBytes) : QByteArray();
    // Restores the position here, because the TIFF reader does not guard it the way the chunk
    // walks do.
    file.seek(start);
    return profile;
}

} // namespace

QByteArray of(QIODevice& file)
{
    if (!file.isOpen())
        return {};
    // JPEG comes first; each later format is tried only while nothing has been found.
    QByteArray profile = jpegProfile(file);
    if (profile.isEmpty())
        profile = pngProfile(file);
    if (profile.isEmpty())
        profile = ContainerChunks::webp(file, "ICCP", maxProfileBytes);
    if (profile.isEmpty())
        profile = tiffProfile(file);
    return profile;
}

} // namespace EmbeddedProfile
