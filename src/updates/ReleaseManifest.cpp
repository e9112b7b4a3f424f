/*
 * Reads a release folder's manifest and checks what the folder holds against it. read opens the
 * manifest with openOnSameMount and refuses anything that is not a regular file within the size
 * bound. It then collects the non-empty lines. firstMismatch runs walk and look in turn down the
 * tree, entering subfolders only on the same mount. It stops at the first unlisted entry,
 * unreadable folder or mount. isComplete adds a check that every listed path exists.
 */
#include "ReleaseManifest.h"

#include "Descriptor.h"
#include "MountPoints.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// A release lists a few hundred paths; anything far larger is not a manifest.
constexpr qint64 maxManifestBytes = 4 * 1024 * 1024;
// A release nests a few folders deep; a walk never holds more descriptors than this.
constexpr int maxDepth = 64;

using ReleaseManifest::Mismatch;

Mismatch mismatch(Mismatch::Kind kind, const QByteArray& relative)
{
    return {kind, QFile::decodeName(relative)};
}

// A folder that could not be read whole, named by its walk's prefix.
Mismatch unreadable(const QByteArray& prefix)
{
    // A prefix "bin/" names the folder "bin"; the top's empty prefix stays empty, meaning the
    // folder itself.
    return mismatch(Mismatch::Kind::unreadable, prefix.chopped(prefix.isEmpty() ? 0 : 1));
}

Mismatch walk(int folder, const QByteArray& prefix, const QSet<QString>& listed, int depth);

// One entry of a folder walked, as walk() takes it.
Mismatch look(int folder, const QByteArray& prefix, const QByteArray& name,
              const QSet<QString>& listed, int depth)
{
    const QByteArray relative = prefix + name;
    // The listing is checked before fstatat, so an unlisted entry is reported even when it cannot
    // be inspected.
    if (!listed.contains(QFile::decodeName(relative)))
        return mismatch(Mismatch::Kind::unlisted, relative);
    struct stat status {};
    if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return unreadable(prefix);
    // Files and links need nothing more; because fstatat does not follow links, a link to a folder
    // is never entered.
    if (!S_ISDIR(status.st_mode))
        return {};
    // At the depth bound the folder is reported unreadable rather than entered, which caps the
    // descriptors the recursion holds.
    if (depth >= maxDepth)
        return mismatch(Mismatch::Kind::unreadable, relative);
    const Descriptor inner(
        MountPoints::openOnSameMount(folder, name, O_RDONLY | O_DIRECTORY | O_NONBLOCK));
    // EXDEV marks a mount crossing; any other failure, ELOOP from a link included, makes the
    // folder unreadable.
    if (!inner.isValid())
        return mismatch(errno == EXDEV ? Mismatch::Kind::mount : Mismatch::Kind::unreadable,
                        relative);
    return walk(inner.get(), relative + '/', listed, depth + 1);
}

// `prefix` is the folder's path relative to the top, with a trailing '/' below it.
Mismatch walk(int folder, const QByteArray& prefix, const QSet<QString>& listed, int depth)
{
    Mismatch found;
    const bool whole = Descriptor::forEachName(folder, [&](const char* name) {
        found = look(folder, prefix, name, listed, depth);
        // Returning false on a mismatch stops the listing with that mismatch kept in `found`.
        return found.kind == Mismatch::Kind::none;
    });
    // A listing that ended early with no mismatch means readdir failed, so the folder itself is
    // reported.
    if (!whole && found.kind == Mismatch::Kind::none)
        return unreadable(prefix);
    return found;
}

} // namespace

namespace ReleaseManifest {

std::optional<QSet<QString>> read(int folder)
{
    QFile file;
    const int fd = MountPoints::openOnSameMount(folder, relativePath, O_RDONLY | O_NONBLOCK);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > maxManifestBytes ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        // Once QFile has opened the descriptor, AutoCloseHandle closes it; before that it is
        // closed here.
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    QSet<QString> listed;
    // The read is capped again because the file may have grown since fstat.
    for (const QByteArray& line : file.read(maxManifestBytes).split('\n'))
        if (!line.isEmpty())
            listed.insert(QFile::decodeName(line));
    return listed;
}

std::optional<QSet<QString>> read(const QString& folder)
{
    const Descriptor top = Descriptor::openFolder(folder);
    return top.isValid() ? read(top.get()) : std::nullopt;
}

Mismatch firstMismatch(int folder, const QSet<QString>& listed)
{
    return walk(folder, {}, listed, 0);
}

bool holdsOnlyListed(const QString& folder)
{
    const Descriptor top = Descriptor::openFolder(folder);
    const std::optional<QSet<QString>> listed = top.isValid() ? read(top.get()) : std::nullopt;
    // The manifest and the walk use the same descriptor, so both see the same folder even if the
    // path is swapped meanwhile.
    return listed && firstMismatch(top.get(), *listed).kind == Mismatch::Kind::none;
}

bool isComplete(const QString& folder)
{
    const std::optional<QSet<QString>> listed = read(folder);
    if (!listed || !holdsOnlyListed(folder))
        return false;
    // A listed link counts as present even when its target is missing; exists alone follows links
    // and would report it absent.
    for (const QString& path : *listed)
        if (!QFileInfo(folder + u'/' + path).isSymLink() &&
            !QFileInfo::exists(folder + u'/' + path))
            return false;
    return true;
}

} // namespace ReleaseManifest
