/*
 * Parses the header and first directory of a classic TIFF or BigTIFF into a map from tag to type,
 * count and value offset, and reads values only when asked, through the same device. read() takes
 * the byte order from "II" or "MM" and the entry layout from the magic number (42 classic, 43
 * BigTIFF). number() and bytes() later seek to the recorded offsets, so the device must stay open
 * and seekable for as long as the TiffTags is used.
 */
#include "TiffTags.h"

#include <QtEndian>

namespace {

// Directories of more entries than this are damaged or hostile.
constexpr quint64 maxEntries = 4096;

enum Type : quint16 {
    byteType = 1,
    shortType = 3,
    longType = 4,
    rationalType = 5,
    undefinedType = 7,
    long8Type = 16
};

// Bytes per value of a type; 0 for unlisted types, which read() then treats as stored out of line
// and number() refuses.
int sizeOf(quint16 type)
{
    switch (type) {
    case byteType:
    case undefinedType:
        return 1;
    case shortType:
        return 2;
    case longType:
        return 4;
    case rationalType:
    case long8Type:
        return 8;
    default:
        return 0;
    }
}

} // namespace

std::optional<TiffTags> TiffTags::read(QIODevice& device)
{
    if (!device.seek(0))
        return std::nullopt;
    // Sixteen bytes cover a BigTIFF header; a classic one needs only the first eight.
    const QByteArray head = device.read(16);
    if (head.size() < 8 || (!head.startsWith("II") && !head.startsWith("MM")))
        return std::nullopt;
    TiffTags tags(device, head.startsWith("II"));
    // Read in the file's own byte order, which is why the object is built before the magic is
    // checked.
    const quint64 magic = tags.unsignedOf(head.constData() + 2, 2);
    const bool big = magic == 43;
    // BigTIFF needs all 16 header bytes, because its directory offset lies at bytes 8 to 15.
    if (magic != 42 && !(big && head.size() == 16))
        return std::nullopt;
    // Classic entries are tag 2, type 2, count 4, value 4 (12 bytes); BigTIFF entries are 2, 2, 8,
    // 8 (20 bytes).
    const int countSize = big ? 8 : 2;
    const int entrySize = big ? 20 : 12;
    const int valueSize = big ? 8 : 4;
    const qint64 directory = qint64(big ? tags.unsignedOf(head.constData() + 8, 8)
                                        : tags.unsignedOf(head.constData() + 4, 4));
    const QByteArray count = tags.readAt(directory, countSize);
    if (count.size() < countSize)
        return std::nullopt;
    // A damaged count cannot ask for an oversized read; a table that comes back short is walked
    // only up to its last whole entry.
    const quint64 entries = std::min(tags.unsignedOf(count.constData(), countSize), maxEntries);
    const QByteArray table = tags.readAt(directory + countSize, qint64(entries) * entrySize);
    for (qint64 at = 0; at + entrySize <= table.size(); at += entrySize) {
        const char* entry = table.constData() + at;
        const quint16 tag = quint16(tags.unsignedOf(entry, 2));
        const quint16 type = quint16(tags.unsignedOf(entry + 2, 2));
        const quint64 values = tags.unsignedOf(entry + 4, valueSize);
        // The entry's value field; for example, a classic directory at 8 puts entry 0's field at 8
        // + 2 + 0 + 4 + 4 = 18.
        const qint64 field = directory + countSize + at + 4 + valueSize;
        // Values sit inline when they fit the field: classic SHORT fits 4 / 2 = 2, classic
        // RATIONAL fits 4 / 8 = 0 and so is never inline, BigTIFF RATIONAL fits 8 / 8 = 1.
        const bool inline_ = sizeOf(type) > 0 && values <= quint64(valueSize / sizeOf(type));
        const qint64 valueAt =
            inline_ ? field : qint64(tags.unsignedOf(entry + 4 + valueSize, valueSize));
        // Of duplicate tags, the first one wins.
        if (!tags.m_entries.contains(tag))
            tags.m_entries.insert(tag, {type, values, valueAt});
    }
    return tags;
}

std::optional<double> TiffTags::number(quint16 tag) const
{
    const auto found = m_entries.constFind(tag);
    if (found == m_entries.constEnd() || found->count < 1)
        return std::nullopt;
    const int size = sizeOf(found->type);
    if (found->type == byteType || found->type == undefinedType || size == 0)
        return std::nullopt;
    const QByteArray value = readAt(found->valueAt, size);
    if (value.size() < size)
        return std::nullopt;
    // A RATIONAL is two 4-byte halves, numerator then denominator, so 300/1 gives 300.0.
    if (found->type != rationalType)
        return double(unsignedOf(value.constData(), size));
    const quint64 denominator = unsignedOf(value.constData() + 4, 4);
    if (denominator == 0)
        return std::nullopt;
    return double(unsignedOf(value.constData(), 4)) / double(denominator);
}

QByteArray TiffTags::bytes(quint16 tag, qint64 maxBytes) const
{
    const auto found = m_entries.constFind(tag);
    if (found == m_entries.constEnd() ||
        (found->type != byteType && found->type != undefinedType) ||
        found->count > quint64(maxBytes))
        return {};
    const QByteArray value = readAt(found->valueAt, qint64(found->count));
    return value.size() == qint64(found->count) ? value : QByteArray();
}

QByteArray TiffTags::readAt(qint64 at, qint64 size) const
{
    // Negative offsets, such as huge unsigned offsets cast to qint64, are refused.
    if (at < 0 || size < 0 || !m_device->seek(at))
        return {};
    return m_device->read(size);
}

quint64 TiffTags::unsignedOf(const char* data, int size) const
{
    switch (size) {
    case 1:
        return quint8(data[0]);
    case 2:
        return m_little ? qFromLittleEndian<quint16>(data) : qFromBigEndian<quint16>(data);
    case 4:
        return m_little ? qFromLittleEndian<quint32>(data) : qFromBigEndian<quint32>(data);
    default:
        return m_little ? qFromLittleEndian<quint64>(data) : qFromBigEndian<quint64>(data);
    }
}
