#include "updates/UpdateInstaller.h"

#include "UpdateInstallation.h"
#include "updates/MountPoints.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

QString mountRefusal(const QString& folder)
{
    return QStringLiteral("Tolvane can’t update itself in “%1”: it is a mount point, and a mount "
                          "point can’t be replaced.")
        .arg(folder);
}

} // namespace

// Not a test of its own: the process ABindMountedInstallationIsRefusedAsTheKernelReportsIt
// starts, in a mount namespace of its own so that its mount goes with it.
TEST(UpdateInstallerBindMount, Child)
{
    if (qEnvironmentVariableIsEmpty("TOLVANE_TEST_BIND_MOUNT"))
        GTEST_SKIP() << "started only by "
                        "UpdateInstaller.ABindMountedInstallationIsRefusedAsTheKernelReportsIt";
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    // A space in the name: the mount table writes it escaped.
    Installation install(QStringLiteral("my programs"));
    UpdateFixtures::makeArchive(install.archive, QStringLiteral("1.1.0"));
    const QByteArray folder = QFile::encodeName(install.folder);
    EXPECT_FALSE(MountPoints::isMountRoot(install.folder));
    EXPECT_FALSE(MountPoints::isListedMountPoint(install.folder));
    // The same file system, the same device number as the folder above.
    ASSERT_EQ(::mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    EXPECT_TRUE(MountPoints::isMountRoot(install.folder));
    EXPECT_TRUE(MountPoints::isListedMountPoint(install.folder));
    EXPECT_FALSE(MountPoints::isListedMountPoint(install.root.path()));

    EXPECT_EQ(failure([&] { install.installer().checkCanInstall(); }),
              mountRefusal(install.folder));
    // Missed before the download: the rename's EBUSY says the same, and nothing changes.
    for (const bool atomic : {true, false}) {
        UpdateInstaller::Options options;
        options.isMountPoint = [](const QString&) { return false; };
        options.atomicExchange = atomic;
        EXPECT_EQ(failure([&] { install.install(options); }), mountRefusal(install.folder));
        EXPECT_EQ(UpdateFixtures::installedVersion(install.folder), QStringLiteral("1.0.0"));
        EXPECT_EQ(install.leftovers(), QStringList{QStringLiteral("my programs")});
    }
    ::umount2(folder.constData(), MNT_DETACH);
}

TEST(UpdateInstaller, ABindMountedInstallationIsRefusedAsTheKernelReportsIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: bind-mounts a folder in a mount namespace of its own";
    const auto run = TestSupport::runAlone("UpdateInstallerBindMount.Child",
                                           "TOLVANE_TEST_BIND_MOUNT", "1", 60000);
    EXPECT_TRUE(run.passed()) << run.output.toStdString();
}

namespace {

// Makes every call of the system call `number` by this thread fail with `error` in the kernel
// itself; false where that cannot be set up.
bool failSystemCall(long number, int error)
{
#if defined(__x86_64__)
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, quint32(number), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
    Q_UNUSED(number);
    Q_UNUSED(error);
    errno = ENOSYS;
    return false;
#endif
}

// Undoes every mount below `folder`, deepest first, before its temporary folders are removed:
// a removal would otherwise reach through them.
void unmountBelow(const QString& folder)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    QList<QByteArray> points;
    for (const QByteArray& line : table.readAll().split('\n'))
        if (const QByteArray point = line.split(' ').value(4);
            point.startsWith(QFile::encodeName(folder) + '/'))
            points << point;
    std::sort(points.begin(), points.end(),
              [](const QByteArray& a, const QByteArray& b) { return a.size() > b.size(); });
    for (const QByteArray& point : points)
        EXPECT_EQ(::umount2(point.constData(), MNT_DETACH), 0) << point.toStdString();
}

void mountOrFail(const char* type, const QString& source, const QString& target,
                 unsigned long flags, const QByteArray& options = {})
{
    ASSERT_EQ(::mount(QFile::encodeName(source).constData(), QFile::encodeName(target).constData(),
                      type, flags, options.isEmpty() ? nullptr : options.constData()),
              0)
        << (type ? type : "bind") << ' ' << target.toStdString() << ": " << std::strerror(errno);
}

// A copy that keeps modes, across file systems (fixtures are made in TMPDIR).
void copyTree(const QString& from, const QString& to)
{
    UpdateFixtures::run(QStringLiteral("cp"), {QStringLiteral("-a"), from, to});
}

QString refusal(const QString& folder, const QString& why)
{
    return QStringLiteral("Tolvane can’t update itself in “%1”: %2").arg(folder, why);
}

// A folder mounted inside the installation, as a models folder shared between machines: the
// check refuses it, and where it appears only after the check, the old tree's removal stops at
// it.
void checkMountsBelow()
{
    QTemporaryDir shared;
    TestSupport::writeBytes(shared.filePath(QStringLiteral("Shared.onnx")), "shared");
    {
        Installation install;
        UpdateFixtures::makeArchive(install.archive, QStringLiteral("1.1.0"));
        mountOrFail(nullptr, shared.path(),
                    install.folder + QStringLiteral("/share/tolvane/Models"), MS_BIND);
        const QString expected =
            refusal(install.folder, QStringLiteral("“share/tolvane/Models” in it is a mount "
                                                   "point, which an update can’t replace."));
        EXPECT_EQ(failure([&] { install.installer().checkCanInstall(); }), expected);
        EXPECT_EQ(failure([&] { install.install(); }), expected);
        EXPECT_EQ(UpdateFixtures::installedVersion(install.folder), QStringLiteral("1.0.0"));
        EXPECT_EQ(install.leftovers(), QStringList{QStringLiteral("tolvane")});
        unmountBelow(install.root.path());
    }
    for (const bool atomic : {true, false}) {
        Installation install;
        UpdateFixtures::makeArchive(install.archive, QStringLiteral("1.1.0"));
        UpdateInstaller::Options options;
        options.atomicExchange = atomic;
        options.afterStep = [&](UpdateInstaller::Step done) {
            if (done == UpdateInstaller::Step::checked)
                mountOrFail(nullptr, shared.path(),
                            install.folder + QStringLiteral("/share/tolvane/Models"), MS_BIND);
        };
        install.install(options);
        install.installer().recover();
        EXPECT_EQ(UpdateFixtures::installedVersion(install.folder), QStringLiteral("1.1.0"));
        EXPECT_EQ(TestSupport::entries(shared.path()), QStringList{QStringLiteral("Shared.onnx")});
        unmountBelow(install.root.path());
    }
    EXPECT_EQ(TestSupport::readBytes(shared.filePath(QStringLiteral("Shared.onnx"))), "shared");
}

// In an overlay, a folder of the lower layer cannot be renamed: told before any download. One
// made through the overlay lies in its upper layer and updates as anywhere else.
void checkOverlay(const QString& archive, const QString& release)
{
    QTemporaryDir base;
    mountOrFail("tmpfs", QStringLiteral("tmpfs"), base.path(), 0);
    for (const char* name : {"lower", "upper", "work", "merged"})
        QDir(base.path()).mkdir(QString::fromLatin1(name));
    copyTree(release, base.filePath(QStringLiteral("lower/tolvane")));
    const QString merged = base.filePath(QStringLiteral("merged"));
    mountOrFail("overlay", QStringLiteral("overlay"), merged, 0,
                "lowerdir=" + QFile::encodeName(base.filePath(QStringLiteral("lower"))) +
                    ",upperdir=" + QFile::encodeName(base.filePath(QStringLiteral("upper"))) +
                    ",workdir=" + QFile::encodeName(base.filePath(QStringLiteral("work"))) +
                    ",redirect_dir=off");
    const QString lower = merged + QStringLiteral("/tolvane");
    EXPECT_EQ(failure([&] { UpdateInstaller(lower, {}).checkCanInstall(); }),
              refusal(lower, QStringLiteral("its file system can’t move it, as in the lower "
                                            "layer of an overlay file system.")));
    EXPECT_EQ(UpdateFixtures::installedVersion(lower), QStringLiteral("1.0.0"));

    const QString upper = merged + QStringLiteral("/fresh");
    copyTree(release, upper);
    EXPECT_EQ(failure([&] {
                  UpdateInstaller(upper, {}).install(HeldEntry::openFile(archive),
                                                     QStringLiteral("1.1.0"),
                                                     QStringLiteral("1.0.0"));
              }),
              QString());
    EXPECT_EQ(UpdateFixtures::installedVersion(upper), QStringLiteral("1.1.0"));
    EXPECT_EQ(TestSupport::entries(merged),
              (QStringList{QStringLiteral("fresh"), lower.mid(merged.size() + 1)}));
    unmountBelow(base.path());
    EXPECT_EQ(::umount2(QFile::encodeName(base.path()).constData(), MNT_DETACH), 0);
}

// fuse-overlayfs refuses to rename a folder of its lower layer just as the kernel's overlay does.
void checkFuseOverlay(const QString& release)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse"))) {
        std::cout << "No /dev/fuse here: fuse-overlayfs not tried.\n";
        return;
    }
    QTemporaryDir base;
    for (const char* name : {"lower", "upper", "work", "merged"})
        QDir(base.path()).mkdir(QString::fromLatin1(name));
    copyTree(release, base.filePath(QStringLiteral("lower/tolvane")));
    const QString merged = base.filePath(QStringLiteral("merged"));
    QProcess daemon;
    daemon.start(
        QStringLiteral("fuse-overlayfs"),
        {QStringLiteral("-f"), QStringLiteral("-o"),
         QStringLiteral("lowerdir=%1,upperdir=%2,workdir=%3")
             .arg(base.filePath(QStringLiteral("lower")), base.filePath(QStringLiteral("upper")),
                  base.filePath(QStringLiteral("work"))),
         merged});
    ASSERT_TRUE(daemon.waitForStarted()) << "fuse-overlayfs is missing: run tools/install-deps";
    ASSERT_TRUE(QTest::qWaitFor([&] { return MountPoints::isListedMountPoint(merged); }, 10000))
        << daemon.readAll().toStdString();
    const QString lower = merged + QStringLiteral("/tolvane");
    EXPECT_EQ(failure([&] { UpdateInstaller(lower, {}).checkCanInstall(); }),
              refusal(lower, QStringLiteral("its file system can’t move it, as in the lower "
                                            "layer of an overlay file system.")));
    EXPECT_EQ(UpdateFixtures::installedVersion(lower), QStringLiteral("1.0.0"));
    EXPECT_EQ(TestSupport::entries(merged), QStringList{QStringLiteral("tolvane")});
    EXPECT_EQ(::umount2(QFile::encodeName(merged).constData(), MNT_DETACH), 0);
    if (!daemon.waitForFinished(10000))
        daemon.kill();
    daemon.waitForFinished();
}

// A read-only file system is told apart from missing permission, and a file system without
// free entries (inodes) refuses the archive before unpacking it.
void checkFileSystemLimits(const QString& archive, const QString& release)
{
    {
        Installation install;
        mountOrFail(nullptr, install.root.path(), install.root.path(), MS_BIND);
        mountOrFail(nullptr, {}, install.root.path(), MS_REMOUNT | MS_BIND | MS_RDONLY);
        EXPECT_EQ(failure([&] { install.installer().checkCanInstall(); }),
                  refusal(install.folder, QStringLiteral("it is on a read-only file system.")));
        EXPECT_EQ(::umount2(QFile::encodeName(install.root.path()).constData(), MNT_DETACH), 0);
    }
    QTemporaryDir base;
    // The installation and the archive take 11 entries, the staging folder one more.
    mountOrFail("tmpfs", QStringLiteral("tmpfs"), base.path(), 0, "nr_inodes=16");
    const QString folder = base.filePath(QStringLiteral("tolvane"));
    copyTree(release, folder);
    copyTree(archive, base.filePath(QStringLiteral("incoming.tar.gz")));
    const QString message = failure([&] {
        UpdateInstaller(folder, {})
            .install(HeldEntry::openFile(base.filePath(QStringLiteral("incoming.tar.gz"))),
                     QStringLiteral("1.1.0"), QStringLiteral("1.0.0"));
    });
    EXPECT_TRUE(message.startsWith(QStringLiteral("The update could not be installed: the file "
                                                  "system beside the installation has room for "
                                                  "only ")))
        << message.toStdString();
    EXPECT_EQ(UpdateFixtures::installedVersion(folder), QStringLiteral("1.0.0"));
    EXPECT_EQ(TestSupport::entries(base.path()),
              (QStringList{QStringLiteral("incoming.tar.gz"), QStringLiteral("tolvane")}));
    EXPECT_EQ(::umount2(QFile::encodeName(base.path()).constData(), MNT_DETACH), 0);
}

} // namespace

// Not a test of its own: the process AFolderThatCannotTakeAnUpdateIsToldAsTheKernelSays
// starts, in a mount namespace of its own so that its mounts go with it.
TEST(UpdateInstallerFileSystems, Child)
{
    if (qEnvironmentVariableIsEmpty("TOLVANE_TEST_FILE_SYSTEMS"))
        GTEST_SKIP() << "started only by "
                        "UpdateInstaller.AFolderThatCannotTakeAnUpdateIsToldAsTheKernelSays";
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    QTemporaryDir fixtures;
    const QString archive = fixtures.filePath(QStringLiteral("incoming.tar.gz"));
    const QString release = fixtures.filePath(QStringLiteral("tolvane"));
    UpdateFixtures::makeArchive(archive, QStringLiteral("1.1.0"));
    UpdateFixtures::makeInstallation(release, QStringLiteral("1.0.0"));
    checkMountsBelow();
    checkOverlay(archive, release);
    checkFuseOverlay(release);
    checkFileSystemLimits(archive, release);
    // Where openat2() is filtered out, as some sandboxes do, mounts are still found.
    ASSERT_TRUE(failSystemCall(SYS_openat2, ENOSYS)) << std::strerror(errno);
    checkMountsBelow();
}

TEST(UpdateInstaller, AFolderThatCannotTakeAnUpdateIsToldAsTheKernelSays)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: mounts an overlay, tmpfs and bind mounts in a mount "
                        "namespace of its own";
    const auto run = TestSupport::runAlone("UpdateInstallerFileSystems.Child",
                                           "TOLVANE_TEST_FILE_SYSTEMS", "1", 120000);
    EXPECT_TRUE(run.passed()) << run.output.toStdString();
}

// Not a test of its own: the process TheNewTreeReachesTheDiskThroughTheRealSync starts, where
// syncfs() fails once its filter is set.
TEST(UpdateInstallerSync, Child)
{
    if (qEnvironmentVariableIsEmpty("TOLVANE_TEST_SYNCFS_FAILS"))
        GTEST_SKIP()
            << "started only by UpdateInstaller.TheNewTreeReachesTheDiskThroughTheRealSync";
    Installation install;
    UpdateFixtures::makeArchive(install.archive, QStringLiteral("1.1.0"));
    ASSERT_TRUE(failSystemCall(__NR_syncfs, EIO)) << std::strerror(errno);
    EXPECT_EQ(failure([&] { install.install(); }),
              QStringLiteral("The update could not be installed: %1")
                  .arg(QString::fromLocal8Bit(std::strerror(EIO))));
    EXPECT_EQ(UpdateFixtures::installedVersion(install.folder), QStringLiteral("1.0.0"));
    EXPECT_EQ(install.leftovers(), QStringList{QStringLiteral("tolvane")});
}

// The installer's own sync, not a stand-in: the kernel makes it fail, and the swap must stop.
TEST(UpdateInstaller, TheNewTreeReachesTheDiskThroughTheRealSync)
{
#if !defined(__x86_64__)
    GTEST_SKIP() << "the syscall filter is written for x86-64";
#endif
    const auto run =
        TestSupport::runAlone("UpdateInstallerSync.Child", "TOLVANE_TEST_SYNCFS_FAILS", "1", 60000);
    EXPECT_TRUE(run.passed()) << run.output.toStdString();
}
