/*
 * Tells whether a folder is a mount's root, and opens paths below a folder without leaving its
 * mount or passing a link. openOnSameMount lets openat2 enforce those limits in the kernel. Where
 * that call is absent or denied, it walks one component at a time with O_NOFOLLOW and compares
 * each step's device and mount-root flag with the starting folder. isMountRoot asks statx first.
 * It reads /proc/self/mountinfo only when the kernel does not report the mount-root attribute.
 */
#include "MountPoints.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace MountPoints {

namespace {

// A mount point as /proc/self/mountinfo writes it: space, tab, newline and backslash octal.
QByteArray unescaped(const QByteArray& field)
{
    QByteArray bytes;
    for (qsizetype at = 0; at < field.size(); ++at) {
        // An escape needs a backslash and three digits after it, so at+3 must lie inside the
        // field. For example, "\040" becomes one space and `at` skips the digits.
        if (field[at] == '\\' && at + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(at + 1, 3).toInt(&ok, 8);
            if (ok) {
                bytes += char(value);
                at += 3;
                continue;
            }
        }
        bytes += field[at];
    }
    return bytes;
}

// Where openat2() is missing or filtered out: one name at a time, each compared with the
// folder's device and checked for being a mount's root.
int openStepwise(int folder, const QByteArray& relative, int flags)
{
    struct stat top {};
    if (::fstat(folder, &top) != 0)
        return -1;
    const QList<QByteArray> names = relative.split('/');
    int at = folder;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const bool last = i + 1 == names.size();
        // Only the last name gets the caller's flags; every folder on the way is opened O_PATH,
        // which needs no read permission.
        const int next = ::openat(at, names[i].constData(),
                                  (last ? flags : O_PATH | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC);
        // Each step's descriptor is closed once the next is open, but the caller's folder never
        // is; a failed open then leaks nothing.
        if (at != folder)
            ::close(at);
        if (next < 0)
            return -1;
        struct statx status {};
        // A step on another device, or one that is a mount's root, counts as crossing; the second
        // test catches a bind mount on the same device. Masking with stx_attributes_mask trusts
        // the bit only where the kernel reports it.
        const bool sameMount =
            ::statx(next, "", AT_EMPTY_PATH, STATX_INO, &status) == 0 &&
            makedev(status.stx_dev_major, status.stx_dev_minor) == top.st_dev &&
            !(status.stx_attributes & status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT);
        if (!sameMount) {
            ::close(next);
            errno = EXDEV;
            return -1;
        }
        at = next;
    }
    return at;
}

} // namespace

int openOnSameMount(int folder, const QByteArray& relative, int flags)
{
    open_how how{};
    how.flags = quint64(flags | O_NOFOLLOW | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, folder, relative.constData(), &how, sizeof how);
    // Only ENOSYS or EPERM (openat2 missing or denied) fall back; any other error, such as EXDEV
    // or ELOOP, is the answer as it stands.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
        return int(fd);
    return openStepwise(folder, relative, flags);
}

bool isListedMountPoint(const QString& folder)
{
    // Resolving links gives the form the mount table uses; a folder that does not exist yields an
    // empty path, and the result is false.
    const QByteArray wanted = QFile::encodeName(QFileInfo(folder).canonicalFilePath());
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (wanted.isEmpty() || !table.open(QIODevice::ReadOnly))
        return false;
    // "36 35 98:0 /root /mount/point options… - type source options": the fifth field.
    for (const QByteArray& line : table.readAll().split('\n'))
        if (unescaped(line.split(' ').value(4)) == wanted)
            return true;
    return false;
}

bool isMountRoot(const QString& folder)
{
    struct statx status {};
    // AT_NO_AUTOMOUNT keeps the check from triggering an automount at the path.
    if (::statx(AT_FDCWD, QFile::encodeName(folder).constData(), AT_NO_AUTOMOUNT, STATX_INO,
                &status) == 0 &&
        (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return isListedMountPoint(folder);
}

} // namespace MountPoints
