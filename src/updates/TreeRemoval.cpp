#include "TreeRemoval.h"

#include "Descriptor.h"
#include "MountPoints.h"
#include "ReleaseManifest.h"

#include <QByteArray>
#include <QFile>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A tree nests a few folders deep; a removal never holds more descriptors than this.
constexpr int maxDepth = 64;

// What of a folder goes: all of it, or within a release tree only what its manifest lists.
struct Scope {
    const QSet<QString>* listed = nullptr; // none: everything
    QByteArray prefix;                     // the folder's path in the tree, '/' at the end
    bool keepManifest = false;

    bool covers(const QByteArray& relative) const
    {
        return !listed || (listed->contains(QFile::decodeName(relative)) &&
                           !(keepManifest && relative == ReleaseManifest::relativePath));
    }
    Scope inner(const QByteArray& relative) const
    {
        return listed ? Scope{listed, relative + '/', keepManifest} : Scope{};
    }
};

void emptyWithin(int folder, const Scope& scope, int depth);

void removeEntry(int folder, const char* name, const Scope& scope, int depth)
{
    const QByteArray relative = scope.prefix + name;
    struct stat status {};
    if (!scope.covers(relative) || ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(status.st_mode)) {
        ::unlinkat(folder, name, 0);
        return;
    }
    // A mount inside is left alone, and so is the folder it covers.
    const Descriptor path(
        depth < maxDepth ? MountPoints::openOnSameMount(folder, name, O_PATH | O_DIRECTORY) : -1);
    if (!path.isValid())
        return;
    TreeRemoval::restoreOwnerBits(path.get());
    const Descriptor inner(
        ::openat(path.get(), ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (!inner.isValid())
        return;
    emptyWithin(inner.get(), scope.inner(relative), depth + 1);
    ::unlinkat(folder, name, AT_REMOVEDIR);
}

// The one name in the folder open at `folder`; empty when it holds none or more than one.
QByteArray soleName(int folder)
{
    QByteArray sole;
    int count = 0;
    const bool whole = Descriptor::forEachName(folder, [&](const char* name) {
        sole = name;
        return ++count == 1;
    });
    return whole && count == 1 ? sole : QByteArray();
}

// Whether all that is left of the tree open at `top` is its manifest and the folders above it.
bool onlyManifestLeft(int top)
{
    const QList<QByteArray> names = QByteArray(ReleaseManifest::relativePath).split('/');
    Descriptor folder(::fcntl(top, F_DUPFD_CLOEXEC, 0));
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!folder.isValid() || soleName(folder.get()) != names[i])
            return false;
        if (i + 1 < names.size())
            folder = Descriptor(MountPoints::openOnSameMount(folder.get(), names[i],
                                                             O_RDONLY | O_DIRECTORY | O_NONBLOCK));
    }
    return true;
}

void emptyWithin(int folder, const Scope& scope, int depth)
{
    if (!scope.listed) {
        if (const std::optional<QSet<QString>> listed = ReleaseManifest::read(folder)) {
            // The manifest goes last, and only when nothing else stayed: it is what tells the
            // next removal, after a stop half-way or of a folder around this one, what may go.
            emptyWithin(folder, Scope{&*listed, {}, true}, depth);
            if (onlyManifestLeft(folder))
                emptyWithin(folder, Scope{&*listed, {}, false}, depth);
            return;
        }
    }
    Descriptor::forEachName(folder, [&](const char* name) {
        removeEntry(folder, name, scope, depth);
        return true;
    });
}

} // namespace

namespace TreeRemoval {

void restoreOwnerBits(int entry)
{
    struct stat status {};
    if (::fstat(entry, &status) != 0 || status.st_uid != ::geteuid())
        return;
    const mode_t bits = S_ISDIR(status.st_mode)   ? S_IRWXU
                        : S_ISREG(status.st_mode) ? S_IRUSR | S_IWUSR
                                                  : 0;
    // fchmod() refuses an O_PATH descriptor; its /proc name leads to the same entry.
    if ((status.st_mode & bits) != bits)
        ::chmod(Descriptor::procName(entry).constData(), (status.st_mode & 07777) | bits);
}

void empty(int folder)
{
    restoreOwnerBits(folder);
    emptyWithin(folder, {}, 0);
}

} // namespace TreeRemoval
