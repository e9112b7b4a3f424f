#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>

// Metadata chunks of the containers whose metadata Qt's readers leave unread. Each function reads
// `device` from its start and leaves its position where it was; a chunk larger than `maxBytes`
// counts as absent.
namespace ContainerChunks {

// The data of the first PNG chunk of `type`; the walk ends at IEND, or at the first image data
// chunk when `beforeImageData` (where the format puts colour chunks).
QByteArray png(QIODevice& device, const char* type, qint64 maxBytes, bool beforeImageData);

// The data of the first chunk of a WebP (RIFF) file whose four-character code is `type`.
QByteArray webp(QIODevice& device, const char* type, qint64 maxBytes);

// The bodies of a JPEG's segments of one marker (0xe0 for APP0 …), in file order, up to the
// first scan.
QList<QByteArray> jpegSegments(QIODevice& device, int marker);

} // namespace ContainerChunks
