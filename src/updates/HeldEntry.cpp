#include "HeldEntry.h"

#include "Descriptor.h"
#include "TreeRemoval.h"
#include "core/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int openFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

bool isFileOrFolder(int fd)
{
    struct stat status {};
    return ::fstat(fd, &status) == 0 && (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode));
}

enum class Locking { required, whereSupported };

// Locked by this descriptor and still linked: a clean-up that got there first has removed it.
// Where the file system has no advisory locks, clean-ups can claim nothing, so an entry of our
// own counts as held without one.
bool lockStillLinked(int fd, Locking locking)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 &&
        (locking == Locking::required || errno == EWOULDBLOCK))
        return false;
    struct stat status {};
    return ::fstat(fd, &status) == 0 && status.st_nlink > 0;
}

} // namespace

HeldEntry::~HeldEntry()
{
    close();
}

HeldEntry::HeldEntry(HeldEntry&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path))
{
}

HeldEntry& HeldEntry::operator=(HeldEntry&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

void HeldEntry::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// The modes are set after creation: a umask such as 0477 would otherwise make entries their
// owner cannot read back.
HeldEntry HeldEntry::createFile(const QString& path)
{
    const int fd =
        ::open(encoded(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    HeldEntry entry(fd, path);
    if (entry.isValid() &&
        (::fchmod(fd, 0600) != 0 || !lockStillLinked(fd, Locking::whereSupported)))
        entry.close();
    return entry;
}

HeldEntry HeldEntry::createFolder(const QString& path)
{
    if (::mkdir(encoded(path).constData(), 0700) != 0)
        return {};
    const Descriptor made(::open(encoded(path).constData(), O_PATH | O_NOFOLLOW | O_DIRECTORY));
    struct stat status {};
    if (!made.isValid() || ::fstat(made.get(), &status) != 0 || status.st_uid != ::geteuid())
        return {};
    if (::chmod(Descriptor::procName(made.get()).constData(), 0755) != 0)
        return {};
    HeldEntry entry(::openat(made.get(), ".", openFlags | O_DIRECTORY), path);
    if (entry.isValid() && !lockStillLinked(entry.m_fd, Locking::whereSupported))
        entry.close();
    return entry;
}

HeldEntry HeldEntry::open(const QString& path, bool lockRequired)
{
    HeldEntry entry(::open(encoded(path).constData(), openFlags), path);
    if (entry.isValid() &&
        (!isFileOrFolder(entry.m_fd) ||
         !lockStillLinked(entry.m_fd, lockRequired ? Locking::required : Locking::whereSupported)))
        entry.close();
    return entry;
}

HeldEntry HeldEntry::claim(const QString& path)
{
    HeldEntry entry = open(path, true);
    if (entry.isValid())
        return entry;
    // An entry of ours that lost its owner's read bit (to a umask such as 0477, say) cannot be
    // opened to be held.
    const Descriptor own(::open(encoded(path).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!own.isValid())
        return entry;
    TreeRemoval::restoreOwnerBits(own.get());
    return open(path, true);
}

HeldEntry HeldEntry::hold(const QString& path)
{
    return open(path, false);
}

HeldEntry HeldEntry::openFile(const QString& path)
{
    return HeldEntry(RegularFile(path, RegularFile::Links::refused).release(), path);
}

QString HeldEntry::descriptorPath() const
{
    return QFile::decodeName(Descriptor::procName(m_fd));
}

bool HeldEntry::isAtPath() const
{
    struct stat held {};
    struct stat named {};
    return isValid() && ::fstat(m_fd, &held) == 0 &&
           ::lstat(encoded(m_path).constData(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

void HeldEntry::discard()
{
    struct stat status {};
    if (isAtPath() && ::fstat(m_fd, &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            TreeRemoval::empty(m_fd);
            ::rmdir(encoded(m_path).constData());
        } else {
            ::unlink(encoded(m_path).constData());
        }
    }
    close();
}
