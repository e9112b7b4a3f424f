/*
 * Walks the chunk layouts of PNG, WebP and JPEG to find metadata by its type or marker. Each walk
 * checks the file signature, then jumps from header to header by the stored lengths and reads only
 * the body it was asked for. A Rewind guard puts the device back at its starting position however
 * the walk ends. readBody enforces the size cap and rejects short reads.
 */
#include "ContainerChunks.h"

#include <QtEndian>

namespace ContainerChunks {

namespace {

// Walks stop after this many chunks: a file of tiny data chunks must not keep the reader busy.
constexpr int maxChunks = 100000;

// Restores the device's position however the walk ends.
class Rewind {
public:
    explicit Rewind(QIODevice& device) : m_device(device), m_start(device.pos()) {}
    // This runs on every return path, including early failures, so callers may share one device
    // between several walks.
    ~Rewind() { m_device.seek(m_start); }
    Rewind(const Rewind&) = delete;
    Rewind& operator=(const Rewind&) = delete;

private:
    QIODevice& m_device;
    qint64 m_start;
};

QByteArray readBody(QIODevice& device, qint64 length, qint64 maxBytes)
{
    // An oversized length is rejected before reading, so a forged length never triggers a large
    // allocation.
    if (length > maxBytes)
        return {};
    QByteArray body = device.read(length);
    // A truncated file gives an empty result rather than a partial chunk.
    return body.size() == length ? body : QByteArray();
}

} // namespace

QByteArray png(QIODevice& device, const char* type, qint64 maxBytes, bool beforeImageData)
{
    const Rewind rewind(device);
    // A PNG starts with an eight-byte signature.
    if (!device.seek(0) || device.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8))
        return {};
    qint64 at = 8;
    for (int n = 0; n < maxChunks && device.seek(at); ++n) {
        const QByteArray header = device.read(8);
        if (header.size() < 8)
            return {};
        // Each chunk header is a big-endian length followed by a four-byte type.
        const qint64 length = qFromBigEndian<quint32>(header.constData());
        const QByteArray chunk = header.mid(4);
        if (chunk == type)
            return readBody(device, length, maxBytes);
        if (chunk == "IEND" || (beforeImageData && chunk == "IDAT"))
            return {};
        // The next chunk starts after the 8-byte header, the data and a 4-byte CRC; for example, a
        // chunk with 13 data bytes moves the walk on by 25 bytes.
        at += 12 + length;
    }
    return {};
}

QByteArray webp(QIODevice& device, const char* type, qint64 maxBytes)
{
    const Rewind rewind(device);
    if (!device.seek(0))
        return {};
    const QByteArray head = device.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || !head.endsWith("WEBP"))
        return {};
    qint64 at = 12;
    for (int n = 0; n < maxChunks && device.seek(at); ++n) {
        const QByteArray header = device.read(8);
        if (header.size() < 8)
            return {};
        // RIFF chunk lengths are little-endian and follow the four-character code.
        const qint64 length = qFromLittleEndian<quint32>(header.constData() + 4);
        if (header.startsWith(type))
            return readBody(device, length, maxBytes);
        // RIFF pads odd-length data to an even size; a 5-byte chunk moves the walk on by 8 + 5 + 1
        // = 14 bytes.
        at += 8 + length + (length & 1);
    }
    return {};
}

QList<QByteArray> jpegSegments(QIODevice& device, int wanted)
{
    const Rewind rewind(device);
    QList<QByteArray> bodies;
    if (!device.seek(0) || device.read(2) != "\xff\xd8")
        return bodies;
    for (int n = 0; n < maxChunks; ++n) {
        char byte = 0;
        // Every segment must begin with 0xff; any other byte ends the walk with what was found so
        // far.
        if (!device.getChar(&byte) || quint8(byte) != 0xff)
            return bodies;
        // Extra 0xff fill bytes may stand before a marker and are skipped.
        while (device.getChar(&byte) && quint8(byte) == 0xff) {
        }
        const int marker = quint8(byte);
        // TEM and the restart markers have no length field, so the walk goes straight on to the
        // next marker.
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
            continue;
        // Entropy-coded data follows SOS, so neither it nor EOI can be walked past.
        if (marker == 0xda || marker == 0xd9)
            return bodies;
        const QByteArray length = device.read(2);
        if (length.size() < 2 || qFromBigEndian<quint16>(length.constData()) < 2)
            return bodies;
        // The stored length counts its own two bytes; a value of 16 means a 14-byte body.
        const qint64 size = qFromBigEndian<quint16>(length.constData()) - 2;
        // A body cut short by the end of the file is still kept, and the next getChar then ends
        // the walk.
        if (marker == wanted)
            bodies.append(device.read(size));
        else if (!device.seek(device.pos() + size))
            return bodies;
    }
    return bodies;
}

} // namespace ContainerChunks
