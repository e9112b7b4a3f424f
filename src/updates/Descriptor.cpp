/*
 * Owns a file descriptor and closes it when its owner dies. The helpers open a folder for listing,
 * name a descriptor's /proc entry, and walk a folder's names. The walk goes through a duplicate
 * descriptor, so the caller's descriptor keeps its position and stays open.
 */
#include "Descriptor.h"

#include <QFile>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

Descriptor::~Descriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Descriptor Descriptor::openFolder(const QString& path)
{
    return Descriptor(::open(QFile::encodeName(path).constData(),
                             O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
}

QByteArray Descriptor::procName(int fd)
{
    return QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
}

bool Descriptor::forEachName(int folder, const std::function<bool(const char* name)>& use)
{
    // A listing of its own: the caller's descriptor keeps its position and stays open.
    DIR* listing = ::fdopendir(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    // When fcntl fails it returns -1, and fdopendir then fails too, so both failures end here.
    if (!listing)
        return false;
    ::rewinddir(listing);
    // readdir returns null both at the end and on an error, so errno is cleared before each call:
    // only a set errno tells the two apart.
    for (errno = 0; const dirent* entry = ::readdir(listing); errno = 0) {
        if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0 &&
            !use(entry->d_name)) {
            // A stop asked for by `use` is not a failure, so any errno the callback left is
            // cleared and the listing counts as whole.
            errno = 0;
            break;
        }
    }
    const bool whole = errno == 0;
    ::closedir(listing);
    return whole;
}
