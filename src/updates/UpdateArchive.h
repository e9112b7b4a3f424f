#pragma once

#include <QString>

class HeldEntry;

// The one place that runs tar on an update archive (tar.gz). Before anything is unpacked the
// members are listed, and any that could reach outside the destination, any link that leads out
// of the release's own top folder, or any that is not a plain file, folder or symbolic link
// refuses the whole archive, as does one that would unpack to more than fits. Whatever the
// umask, what it unpacks gets the archive's modes less write access for others.
namespace UpdateArchive {
// The most any archive may unpack to.
inline constexpr qint64 maxUnpackedBytes = qint64(4) << 30;

// Room on the destination's file system.
struct Room {
    qint64 bytes;
    qint64 entries; // files, folders and links
};

// Unpacks the archive held open as `archive` into the empty folder `destination`, reading it
// only through that descriptor, when its members fit in `room` (and take at most
// maxUnpackedBytes). Throws MessageError; on failure the caller removes `destination`.
void unpack(const HeldEntry& archive, const QString& destination, Room room);
} // namespace UpdateArchive
