#pragma once

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <optional>

// The tags of the first directory of TIFF-structured data: a TIFF file (classic or BigTIFF) or
// an EXIF block. Values are read when asked for, from the device the directory was read from.
class TiffTags {
public:
    // Nothing when `device` does not hold TIFF structure from its start.
    static std::optional<TiffTags> read(QIODevice& device);

    // The first value of an integer or rational tag; nothing when absent, of another type or
    // unreadable (a rational with a zero denominator).
    std::optional<double> number(quint16 tag) const;
    // The bytes of a BYTE or UNDEFINED tag of at most `maxBytes`; empty otherwise.
    QByteArray bytes(quint16 tag, qint64 maxBytes) const;

private:
    struct Entry {
        quint16 type;
        quint64 count;
        qint64 valueAt; // where the value itself lies, inline or not
    };

    TiffTags(QIODevice& device, bool little) : m_device(&device), m_little(little) {}
    QByteArray readAt(qint64 at, qint64 size) const;
    quint64 unsignedOf(const char* data, int size) const;

    QIODevice* m_device;
    bool m_little;
    QHash<quint16, Entry> m_entries;
};
