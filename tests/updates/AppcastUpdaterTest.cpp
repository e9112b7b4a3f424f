/*
 * Runs AppcastUpdater end to end against a temporary installation and a loopback HTTP server. Rig
 * builds an installation of 1.0.0, a key pair, options whose launch and requestQuit callbacks only
 * record, and a FakeUserDriver whose shown list records each step the updater reports. A test
 * serves signed releases, starts the updater, runs a user check with check(), and may then call
 * finishAtQuit, where the waiting download replaces the installation. Most tests end by checking
 * the installed version, which archives were requested, and that nothing but the installation is
 * left in the root folder.
 */
#include "updates/AppcastUpdater.h"

#include "FakeUserDriver.h"
#include "TestSupport.h"
#include "UpdateFixtures.h"
#include "core/FileNames.h"
#include "support/LoopbackHttpServer.h"
#include "updates/UpdateLeftovers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

using TestSupport::HttpReply;

namespace {

// One release as the feed will announce it; release() sets length to the archive's real size, and
// tests change it to announce a size that differs from the bytes served.
struct Release {
    QString version;
    QByteArray archive;
    QString signature;
    qint64 length = 0; // as announced
};

// A temporary installation of 1.0.0, a loopback feed and an updater over both.
struct Rig {
    // root holds only the installation, so besideInstallation sees exactly what the updater adds
    // next to it; work keeps archives and the settings file elsewhere.
    QTemporaryDir root;
    QTemporaryDir work;
    // Declared after root, so root is constructed first and filePath has a folder to use.
    QString folder = root.filePath(QStringLiteral("tolvane"));
    UpdateFixtures::KeyPair keys = UpdateFixtures::makeKeyPair();
    TestSupport::LoopbackHttpServer server;
    FakeUserDriver driver;
    AppcastUpdater::Options options;
    // Null until start(); resetting it and starting again stands for a new launch over the same
    // settings and folder.
    std::unique_ptr<AppcastUpdater> updater;
    // launch records each program and reports success; requestQuit counts calls and answers with
    // quitAllowed, which a test sets to false for a user who keeps the session.
    QStringList launched;
    int quitRequests = 0;
    bool quitAllowed = true;

    Rig()
    {
        // No proxy, so requests to the loopback server go straight to it.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        UpdateFixtures::makeInstallation(folder, QStringLiteral("1.0.0"));
        // The three info keys the updater reads: feed address, public key and current version; the
        // feed here is plain HTTP, which allowLoopbackHttp below permits.
        options.info = {{QStringLiteral("SUFeedURL"), server.url("/appcast.xml").toString()},
                        {QStringLiteral("SUPublicEDKey"), keys.publicKey},
                        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0.0")}};
        options.settings = std::make_shared<QSettings>(work.filePath(QStringLiteral("s.ini")),
                                                       QSettings::IniFormat);
        options.installFolder = folder;
        options.network.allowLoopbackHttp = true;
        // Three seconds per transfer keeps failing cases short; NetworkFailuresAreToldPlainly
        // lowers it to 300 ms.
        options.network.transferTimeoutMs = 3000;
        options.launch = [this](const QString& program) {
            launched << program;
            return true;
        };
        options.requestQuit = [this] {
            ++quitRequests;
            return quitAllowed;
        };
    }

    // Builds the updater from options as they are now, so each test sets options before calling
    // this.
    AppcastUpdater& start()
    {
        updater = std::make_unique<AppcastUpdater>(options, driver);
        updater->start();
        return *updater;
    }

    // Packs an archive of the version into work and signs it with the rig's secret key.
    Release release(const QString& version)
    {
        const QString path = work.filePath(version + QStringLiteral(".tar.gz"));
        UpdateFixtures::makeArchive(path, version);
        return signedRelease(path, version);
    }
    Release signedRelease(const QString& path, const QString& version) const
    {
        // The signature covers the file on disk, and the announced length starts as its real byte
        // count.
        Release r{version, TestSupport::readBytes(path),
                  UpdateFixtures::signFile(path, keys.secretKey)};
        r.length = r.archive.size();
        return r;
    }

    // The feed, and each archive unless the test answers for it.
    void serve(const QList<Release>& releases, bool withArchives = true)
    {
        // Each release becomes one item pointing at /tolvane-<version>.tar.gz on the loopback
        // server; signature and length come from the Release as given, so a spoiled Release is
        // announced spoiled.
        QByteArray items;
        for (const Release& r : releases) {
            const QString file = QStringLiteral("/tolvane-%1.tar.gz").arg(r.version);
            items += QStringLiteral("<item><title>Tolvane %1</title><description>Notes of %1"
                                    "</description><enclosure url=\"%2\" length=\"%3\" "
                                    "t:version=\"%1\" t:edSignature=\"%4\"/></item>")
                         .arg(r.version, server.url(file).toString(), QString::number(r.length),
                              r.signature)
                         .toUtf8();
            // With withArchives false the test answers the archive path itself: a stall, a 404, an
            // endless or a trickling reply.
            if (withArchives)
                server.reply("GET", file, HttpReply{200, {}, r.archive});
        }
        // The channel declares the t namespace that the enclosure attributes need; the feed test
        // shows that attributes in no or another namespace are dropped.
        server.reply("GET", "/appcast.xml",
                     HttpReply::text(200,
                                     "<rss version=\"2.0\" xmlns:t=\"https://vandelorn.com/"
                                     "xml-namespaces/tolvane-update\"><channel>" +
                                         items + "</channel></rss>",
                                     "application/rss+xml"));
    }

    // Runs a user check to its end.
    void check()
    {
        // canCheckForUpdates turns false at once and back to true when the session ends, which is
        // how the wait knows the check finished; 15 s allows for download and verification.
        updater->checkForUpdates();
        EXPECT_FALSE(updater->canCheckForUpdates());
        EXPECT_TRUE(QTest::qWaitFor([this] { return updater->canCheckForUpdates(); }, 15000));
    }

    // Counts GETs of one archive path, so a test can prove a refusal came before any fetch.
    int archiveRequests(const QString& version) const
    {
        return int(
            server.requests("GET", QStringLiteral("/tolvane-%1.tar.gz").arg(version)).size());
    }

    // Nothing hidden is ever left beside the installation.
    QStringList besideInstallation() const { return TestSupport::entries(root.path()); }
};

const QStringList onlyInstallation{QStringLiteral("tolvane")};

} // namespace

// Two newer releases are served; the steps show only 1.1.0 being offered, downloaded at its
// announced length, made ready and installed.
TEST(AppcastUpdater, InstallsANewerSignedReleaseAndRelaunchesAtQuit)
{
    Rig rig;
    const Release newest = rig.release(QStringLiteral("1.1.0"));
    rig.serve({rig.release(QStringLiteral("1.0.5")), newest});
    AppcastUpdater& updater = rig.start();
    QSignalSpy canCheck(&updater, &Updater::canCheckForUpdatesChanged);
    rig.check();

    EXPECT_EQ(rig.driver.shown,
              QStringList({QStringLiteral("checking"),
                           QStringLiteral("found 1.1.0 over 1.0.0: Notes of 1.1.0"),
                           QStringLiteral("downloading 1.1.0 of %1").arg(newest.length),
                           QStringLiteral("ready 1.1.0"), QStringLiteral("installing 1.1.0")}));
    // Not a check can start during the session; it ends with one quit request.
    ASSERT_EQ(canCheck.size(), 2);
    EXPECT_FALSE(canCheck[0][0].toBool());
    EXPECT_TRUE(canCheck[1][0].toBool());
    // requestQuit is asked once and the rig allows it; the installed version stays 1.0.0 and
    // nothing is launched until finishAtQuit.
    EXPECT_EQ(rig.quitRequests, 1);
    // The swap waits for the quit itself.
    EXPECT_EQ(UpdateFixtures::installedVersion(rig.folder), QStringLiteral("1.0.0"));
    EXPECT_TRUE(rig.launched.isEmpty());
    // With the quit allowed, finishAtQuit replaces the tree, removes the download and launches the
    // new program from the installation's bin folder.
    updater.finishAtQuit();
    EXPECT_EQ(UpdateFixtures::installedVersion(rig.folder), QStringLiteral("1.1.0"));
    EXPECT_EQ(rig.besideInstallation(), onlyInstallation);
    EXPECT_EQ(rig.launched, QStringList{rig.folder + QStringLiteral("/bin/tolvane")});
}

// "Install and Relaunch" answered "Keep Processing": the running program keeps its tree.
TEST(AppcastUpdater, AKeptSessionSwapsNothingUntilItQuits)
{
    Rig rig;
    // requestQuit answers false, so the verified download waits beside the installation until
    // finishAtQuit, which installs it but launches nothing.
    rig.quitAllowed = false;
    rig.serve({rig.release(QStringLiteral("1.1.0"))});
    rig.start();
    rig.check();
    EXPECT_EQ(rig.quitRequests, 1);
    EXPECT_EQ(UpdateFixtures::installedVersion(rig.folder), QStringLiteral("1.0.0"));
    EXPECT_EQ(rig.besideInstallation().size(), 2); // the verified download waits
    rig.updater->finishAtQuit();
    EXPECT_EQ(UpdateFixtures::installedVersion(rig.folder), QStringLiteral("1.1.0"));
    EXPECT_EQ(rig.besideInstallation(), onlyInstallation);
    EXPECT_TRUE(rig.launched.isEmpty());
}

// An old signed build announced as a newer release is refused once unpacked.
TEST(AppcastUpdater, TheArchiveMustHoldTheAnnouncedVersion)
{
    Rig rig;
    // A real 0.9.0 archive, properly signed, announced as 1.2.0: signature and length pass, and
    // only the version inside the unpacked tree gives it away.
    Release old = rig.release(QStringLiteral("0.9.0"));
    old.version = QStringLiteral("1.2.0");
    rig.serve({old});
    rig.start();
    rig.check();
    EXPECT_EQ(rig.driver.shown.last(),
              QStringLiteral("error: The update was refused: the archive holds Tolvane 0.9.0, not "
                             "the announced 1.2.0."));
    // Downloaded once and then refused: nothing is left beside the installation, and finishAtQuit
    // installs nothing.
    EXPECT_EQ(rig.archiveRequests(QStringLiteral("1.2.0")), 1);
    EXPECT_EQ(rig.besideInstallation(), onlyInstallation);
    rig.updater->finishAtQuit();
    EXPECT_EQ(UpdateFixtures::installedVersion(rig.folder), QStringLiteral("1.0.0"));
    EXPECT_TRUE(rig.launched.isEmpty());
}

TEST(AppcastUpdater, RefusesASignedHostileArchive)
{
    Rig rig;
    // A signed release whose link points out of the tree.
    const QString path = rig.work.filePath(QStringLiteral("hostile.tar.gz"));
    // The callback adds to the release tree before it is packed; here a symbolic link to the
    // test's root folder.
    UpdateFixtures::makeHostileArchive(
        path, rig.work.filePath(QStringLiteral("hostile")), [&](const QString& release) {
            ASSERT_TRUE(QFile::link(rig.root.path(), release + QStringLiteral("/share/root")));
        });
    // Signed with the rig's own key, so only the archive's contents can cause the refusal.
    rig.serve({rig.signedRelease(path, QStringLiteral("1.1.0"))});
    rig.start();
    rig.check();
    EXPECT_EQ(rig.driver.shown.last(),
              QStringLiteral("error: The update was refused: the archive holds an unsafe entry, "
                             "“tolvane-1.1.0/share/root”."));
    EXPECT_EQ(rig.besideInstallation(), onlyInstallation);
    EXPECT_EQ(UpdateFixtures::installedVersion(rig.folder), QStringLiteral("1.0.0"));
}

// The folder ~/.local after `cmake --install --prefix ~/.local`, with the user's own files.
TEST(AppcastUpdater, ASharedPrefixIsRefusedBeforeAnyDownloadAndKeepsEveryFile)
{
    Rig rig;
    // The installation is rebuilt with makeTree instead of makeInstallation, and the expected
    // message shows the updater then treats the folder as not installed from a release archive.
    QDir(rig.folder).removeRecursively();
    UpdateFixtures::makeTree(rig.folder, QStringLiteral("1.0.0"));
    const QStringList others{QStringLiteral("share/Tolvane/library.json"),
                             QStringLiteral("share/keyrings/login.keyring"),
                             QStringLiteral("share/Trash/files/photo.png")};
    for (const QString& other : others)
        UpdateFixtures::writeFile(rig.folder + u'/' + other, "mine");
    rig.serve({rig.release(QStringLiteral("1.1.0"))});
    // Short delay and interval so automatic checks run quickly; the wait for two feed requests
    // shows a background check also ran.
    rig.options.firstCheckDelayMs = 10;
    rig.options.checkIntervalMs = 50;
    AppcastUpdater& updater = rig.start();
    rig.check();
    EXPECT_EQ(rig.driver.shown.last(),
              QStringLiteral("error: Tolvane can’t update itself in “%1”: it was not installed "
                             "from a Tolvane release archive into a folder of its own.")
                  .arg(rig.folder));
    // Automatic downloads at quit do no better.
    updater.setAutomaticallyDownloadsUpdates(true);
    updater.setAutomaticallyChecksForUpdates(true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rig.server.requests("GET", "/appcast.xml").size() == 2; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater.canCheckForUpdates(); }, 10000));
    updater.finishAtQuit();
    // Neither the user check nor the background one fetched the archive, and each of the user's
    // files still reads "mine".
    EXPECT_EQ(rig.archiveRequests(QStringLiteral("1.1.0")), 0);
    for (const QString& other : others)
        EXPECT_EQ(TestSupport::readBytes(rig.folder + u'/' + other), "mine") << other.toStdString();
    EXPECT_EQ(UpdateFixtures::installedVersion(rig.folder), QStringLiteral("1.0.0"));
    EXPECT_EQ(rig.besideInstallation(), onlyInstallation);
}

// The announced length is not signed: one over the cap, or more than the disk beside the
// installation holds, is refused before a byte is fetched.
TEST(AppcastUpdater, AnUpdateTooLargeToTakeIsNeverFetched)
{
    // Exactly 1 GiB plus one byte is over the cap whatever the space. Exactly 1 GiB passes the cap
    // and fails the space test: 1073741824 bytes is 1073.7 MB in decimal units, against 600.0 MB
    // free.
    const struct {
        qint64 length;
        qint64 freeBytes;
        QString error;
    } cases[] = {
        {(qint64(1) << 30) + 1, std::numeric_limits<qint64>::max(),
         QStringLiteral("The update is larger than Tolvane accepts (1 GiB).")},
        {qint64(1) << 30, 600'000'000,
         QStringLiteral("The update could not be installed: it needs at least 1073.7 MB of free "
                        "space beside the installation, and only 600.0 MB are free.")},
    };
    for (const auto& c : cases) {
        Rig rig;
        Release huge = rig.release(QStringLiteral("1.1.0"));
        huge.length = c.length;
        rig.serve({huge});
        // freeBytes replaces the disk query, so each case decides what the updater believes is
        // free.
        rig.options.installer.freeBytes = [&c](const QString&) { return c.freeBytes; };
        rig.start();
        rig.check();
        EXPECT_EQ(rig.driver.shown.last(), QStringLiteral("error: ") + c.error);
        EXPECT_EQ(rig.archiveRequests(QStringLiteral("1.1.0")), 0);
        EXPECT_EQ(rig.besideInstallation(), onlyInstallation);
    }
}

// What waited beside the installation until quit is what was verified: another file put at its
// name is never read, and a change to the file itself fails the check it gets again at quit.
TEST(AppcastUpdater, InstallsAtQuitOnlyTheArchiveItVerified)
{
    // Two ways to change what waits: replace it with another valid archive of the same version
    // (inPlace false), or flip one byte of the waiting file itself (inPlace true).
    for (const bool inPlace : {false, true}) {
        Rig rig;
        // With installNow false the check ends with the verified download waiting, one entry
        // beside the installation.
        rig.driver.installNow = false;
        rig.serve({rig.release(QStringLiteral("1.1.0"))});
        rig.start();
        rig.check();
        QStringList waiting = rig.besideInstallation();
        waiting.removeAll(QStringLiteral("tolvane"));
        ASSERT_EQ(waiting.size(), 1);
        const QString path = rig.root.filePath(waiting.front());
        if (inPlace) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            // Flips the lowest bit of the middle byte; the size stays the same, so only a content
            // check at quit can notice.
            file.seek(file.size() / 2);
            const char byte = file.peek(1).at(0);
            file.write(QByteArray(1, char(byte ^ 1)));
        } else {
            // Another release of the same version, one that would install.
            const QString tree = rig.work.filePath(QStringLiteral("other"));
            UpdateFixtures::makeTree(tree, QStringLiteral("1.1.0"));
            TestSupport::writeBytes(tree + QStringLiteral("/bin/extra"), "extra");
            ASSERT_TRUE(QFile::remove(path));
            // The replacement is a different file at the same name; 1.1.0 is still expected but
            // bin/extra must not appear, so the tree installed is not the replacement.
            ASSERT_TRUE(QFile::rename(UpdateFixtures::packTree(tree, rig.work.path()), path));
        }
        rig.updater->finishAtQuit();
        EXPECT_EQ(UpdateFixtures::installedVersion(rig.folder),
                  inPlace ? QStringLiteral("1.0.0") : QStringLiteral("1.1.0"));
        EXPECT_FALSE(QFileInfo::exists(rig.folder + QStringLiteral("/bin/extra")));
        QStringList left = rig.besideInstallation();
        left.removeAll(waiting.front()); // what was put there is not the updater's
        EXPECT_EQ(left, onlyInstallation);
    }
}

// An install that fails at quit is not silent: the relaunched copy, or the next launch, says why,
// once. The same update is refused before any download while the cause lasts.
TEST(AppcastUpdater, AnInstallThatFailsAtQuitIsToldAtTheNextStart)
{
    // Each case changes the installation after the download was verified and before the quit, so
    // the failure shows only at install time.
    const struct {
        const char* name;
        std::function<void(Rig&, bool& mounted)> meanwhile;
        QString reason;
    } cases[] = {
        {"mount point", [](Rig&, bool& mounted) { mounted = true; },
         QStringLiteral("it is a mount point, and a mount point can’t be replaced.")},
        {"file of the user's",
         [](Rig& rig, bool&) {
             TestSupport::writeBytes(rig.folder + QStringLiteral("/notes.txt"), "mine");
         },
         QStringLiteral("it holds “notes.txt”, which is not part of Tolvane.")},
    };
    for (const auto& c : cases) {
        Rig rig;
        bool mounted = false;
        // Answers true for the installation folder only once the mount-point case has set mounted.
        rig.options.installer.isMountPoint = [&](const QString& folder) {
            return mounted && folder == rig.folder;
        };
        rig.serve({rig.release(QStringLiteral("1.1.0"))});
        rig.start();
        rig.check();
        c.meanwhile(rig, mounted);
        rig.updater->finishAtQuit();
        EXPECT_EQ(UpdateFixtures::installedVersion(rig.folder), QStringLiteral("1.0.0")) << c.name;
        // The user asked for a relaunch: the copy that starts is the one that explains.
        EXPECT_EQ(rig.launched, QStringList{rig.folder + QStringLiteral("/bin/tolvane")});
        EXPECT_EQ(rig.besideInstallation(), onlyInstallation) << c.name;

        const QString told = QStringLiteral("error: Tolvane can’t update itself in “%1”: %2")
                                 .arg(rig.folder, c.reason);
        rig.driver.shown.clear();
        // Resetting and starting again stands for the next launch; this new object must still know
        // of the failure at quit.
        rig.updater.reset();
        AppcastUpdater& next = rig.start();
        // The message arrives without a user check, so it is delivered on start.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.driver.shown.isEmpty(); }, 10000));
        EXPECT_EQ(rig.driver.shown, QStringList{told}) << c.name;
        ASSERT_TRUE(QTest::qWaitFor([&] { return next.canCheckForUpdates(); }, 10000));
        // A user check while the cause lasts gives the same message, and the archive count stays
        // at the one request made before quit, so nothing new was fetched.
        rig.check();
        EXPECT_EQ(rig.driver.shown.last(), told) << c.name;
        EXPECT_EQ(rig.archiveRequests(QStringLiteral("1.1.0")), 1) << c.name;

        rig.driver.shown.clear();
        rig.updater.reset();
        rig.start();
        // A short wait, then nothing shown: the start before this one already reported the
        // failure.
        QTest::qWait(20);
        EXPECT_TRUE(rig.driver.shown.isEmpty()) << "told once: " << c.name;
    }
}

// A crash or logout during an earlier update left a download and a staging folder; the next
// start clears them without blocking the GUI thread, and keeps what a running copy holds.
TEST(AppcastUpdater, StartClearsWhatInterruptedUpdatesLeft)
{
    Rig rig;
    // Leftovers named with the updater's prefixes and a fresh id: a partial download file and a
    // whole staging tree.
    const QString download =
        rig.root.filePath(QStringLiteral(".tolvane-update-") + FileNames::newUuidString());
    const QString staging =
        rig.root.filePath(QStringLiteral(".tolvane-staging-") + FileNames::newUuidString());
    TestSupport::writeBytes(download, "part of an archive");
    UpdateFixtures::makeTree(staging, QStringLiteral("1.1.0"));
    // An entry created through UpdateLeftovers and still held, as a running copy would hold it;
    // held lives to the end of the test, so it must be kept.
    const HeldEntry held =
        UpdateLeftovers::create(rig.root.path(), UpdateLeftovers::Kind::download);
    rig.start();
    const QStringList expected{QFileInfo(held.path()).fileName(), QStringLiteral("tolvane")};
    // The clean-up may finish after start returns, hence the poll for the folder to hold only the
    // held entry and the installation.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.besideInstallation() == expected; }, 10000));
}

TEST(AppcastUpdater, NeverInstallsWhatDoesNotMatchItsSignatureAndLength)
{
    const QString mismatch =
        QStringLiteral("The update’s signature does not match. It was not installed.");
    struct Case {
        const char* name;
        std::function<void(Rig&, Release&)> spoil;
        QString error;
    };
    // short signature keeps 40 of the decoded bytes, so it is malformed rather than wrong; other
    // key swaps the public key before start, so a valid signature no longer matches. Announced
    // longer fails because fewer bytes arrive than announced, announced shorter because more
    // arrive.
    const Case cases[] = {
        {"tampered byte", [](Rig&, Release& r) { r.archive[r.archive.size() / 2] ^= 1; }, mismatch},
        {"other key",
         [](Rig& rig, Release&) {
             rig.options.info[QStringLiteral("SUPublicEDKey")] =
                 UpdateFixtures::makeKeyPair().publicKey;
         },
         mismatch},
        {"short signature",
         [](Rig&, Release& r) {
             r.signature = QString::fromLatin1(
                 QByteArray::fromBase64(r.signature.toLatin1()).left(40).toBase64());
         },
         QStringLiteral("The update’s signature is malformed.")},
        {"announced longer", [](Rig&, Release& r) { r.length += 10; },
         QStringLiteral("The downloaded update is not the announced size.")},
        {"announced shorter", [](Rig&, Release& r) { r.length -= 10; },
         QStringLiteral("The downloaded update is larger than announced.")},
    };
    for (const Case& c : cases) {
        Rig rig;
        Release r = rig.release(QStringLiteral("1.1.0"));
        c.spoil(rig, r);
        rig.serve({r});
        rig.start();
        rig.check();
        EXPECT_EQ(rig.driver.shown.last(), QStringLiteral("error: ") + c.error) << c.name;
        EXPECT_EQ(UpdateFixtures::installedVersion(rig.folder), QStringLiteral("1.0.0")) << c.name;
        EXPECT_EQ(rig.besideInstallation(), onlyInstallation) << c.name;
        // Nothing is left to install at quit either.
        rig.updater->finishAtQuit();
        EXPECT_EQ(UpdateFixtures::installedVersion(rig.folder), QStringLiteral("1.0.0"));
    }
}

// An unsigned feed nesting elements 100,000 deep in an item's notes once took the application
// down about a minute after every start, with automatic checks on.
TEST(AppcastUpdater, ADeeplyNestedFeedIsRefusedWithoutHarm)
{
    Rig rig;
    // 100,000 nested p elements in one item's notes, served without the update namespace.
    const QByteArray deep =
        QByteArray("<p>").repeated(100'000) + "x" + QByteArray("</p>").repeated(100'000);
    rig.server.reply("GET", "/appcast.xml",
                     HttpReply::text(200,
                                     "<rss version=\"2.0\"><channel><item><title>Tolvane 9"
                                     "</title><description>" +
                                         deep + "</description></item></channel></rss>",
                                     "application/rss+xml"));
    rig.options.firstCheckDelayMs = 10;
    AppcastUpdater& updater = rig.start();
    // The first automatic check reads the feed and fails without showing anything; the updater
    // must still be able to check afterwards.
    updater.setAutomaticallyChecksForUpdates(true);
    ASSERT_TRUE(rig.server.waitForRequests(1, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater.canCheckForUpdates(); }, 10000));
    EXPECT_TRUE(rig.driver.shown.isEmpty());

    rig.check();
    EXPECT_EQ(rig.driver.shown.last(), QStringLiteral("error: The update feed could not be read."));
    EXPECT_EQ(rig.besideInstallation(), onlyInstallation);
}

TEST(AppcastUpdater, EqualOrOlderIsUpToDate)
{
    // Equal, shorter but equal-valued, and older versions; 1.0 must not count as newer than 1.0.0.
    for (const char* version : {"1.0.0", "1.0", "0.9.9"}) {
        Rig rig;
        rig.serve({rig.release(QString::fromLatin1(version))});
        rig.start();
        rig.check();
        EXPECT_EQ(rig.driver.shown,
                  QStringList({QStringLiteral("checking"), QStringLiteral("up to date 1.0.0")}))
            << version;
    }
}

TEST(AppcastUpdater, ANonWritableInstallationIsToldBeforeAnyDownload)
{
    Rig rig;
    // writeAccess returns an error number; EACCES marks the folder as unwritable, and the check
    // stops before the archive is requested.
    rig.options.installer.writeAccess = [](const QString&) { return EACCES; };
    rig.serve({rig.release(QStringLiteral("1.1.0"))});
    rig.start();
    rig.check();
    EXPECT_TRUE(rig.driver.shown.last().startsWith(
        QStringLiteral("error: Tolvane can’t update itself in “%1”: you don’t have permission")
            .arg(rig.folder)));
    EXPECT_EQ(rig.archiveRequests(QStringLiteral("1.1.0")), 0);
    EXPECT_EQ(UpdateFixtures::installedVersion(rig.folder), QStringLiteral("1.0.0"));
    EXPECT_EQ(rig.besideInstallation(), onlyInstallation);
}

TEST(AppcastUpdater, CancellingADownloadLeavesNothingBehind)
{
    Rig rig;
    // The archive request stalls, so the download stays in progress until it is cancelled.
    rig.serve({rig.release(QStringLiteral("1.1.0"))}, false);
    rig.server.reply("GET", "/tolvane-1.1.0.tar.gz", HttpReply::stall());
    AppcastUpdater& updater = rig.start();
    updater.checkForUpdates();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return rig.archiveRequests(QStringLiteral("1.1.0")) == 1; }, 10000));
    EXPECT_EQ(rig.besideInstallation().size(), 2); // the download has begun
    // Cancelling through the driver ends the session at once: canCheck is true without a wait, and
    // the partial file is gone.
    rig.driver.cancel();
    EXPECT_TRUE(updater.canCheckForUpdates());
    EXPECT_EQ(rig.besideInstallation(), onlyInstallation);
}

TEST(AppcastUpdater, SkippedVersionsAreOfferedOnlyWhenTheUserAsks)
{
    Rig rig;
    // skip makes the driver answer the offer with skip, which records 1.1.0 as skipped and fetches
    // nothing.
    rig.driver.choice = UpdateUserDriver::Choice::skip;
    rig.serve({rig.release(QStringLiteral("1.1.0"))});
    rig.options.firstCheckDelayMs = 10;
    rig.options.checkIntervalMs = 50;
    AppcastUpdater& updater = rig.start();
    rig.check();
    EXPECT_EQ(updater.skippedVersion(), QStringLiteral("1.1.0"));
    EXPECT_EQ(rig.archiveRequests(QStringLiteral("1.1.0")), 0);

    // A background check reads the feed and shows nothing.
    rig.driver.shown.clear();
    // feeds counts earlier feed requests, so the wait below sees exactly one new background check.
    const int feeds = int(rig.server.requests("GET", "/appcast.xml").size());
    updater.setAutomaticallyChecksForUpdates(true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rig.server.requests("GET", "/appcast.xml").size() == feeds + 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater.canCheckForUpdates(); }, 10000));
    EXPECT_TRUE(rig.driver.shown.isEmpty());
    EXPECT_TRUE(updater.lastCheckTime().isValid());

    // The user still gets it.
    rig.driver.choice = UpdateUserDriver::Choice::remindLater;
    rig.check();
    EXPECT_EQ(rig.driver.shown.last(), QStringLiteral("found 1.1.0 over 1.0.0: Notes of 1.1.0"));
}

TEST(AppcastUpdater, BackgroundChecksNeverShowErrors)
{
    Rig rig;
    // Status 500 for the feed: the background check stays silent, while the user check reports the
    // status.
    rig.server.reply("GET", "/appcast.xml", HttpReply::text(500, "down"));
    rig.options.firstCheckDelayMs = 10;
    AppcastUpdater& updater = rig.start();
    updater.setAutomaticallyChecksForUpdates(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.server.requestCount() == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater.canCheckForUpdates(); }, 10000));
    EXPECT_TRUE(rig.driver.shown.isEmpty());

    rig.check();
    EXPECT_EQ(rig.driver.shown.last(),
              QStringLiteral("error: The update server answered with status 500."));
}

// An installation that cannot take an update stays so until its owner acts: automatic checks
// say so once, not at every check, and fetch nothing.
TEST(AppcastUpdater, AnInstallationThatCannotTakeAnUpdateIsToldOnce)
{
    Rig rig;
    // A file that is not part of the release makes the installation unable to take an update.
    TestSupport::writeBytes(rig.folder + QStringLiteral("/notes.txt"), "mine");
    rig.serve({rig.release(QStringLiteral("1.1.0"))});
    rig.options.firstCheckDelayMs = 10;
    rig.options.checkIntervalMs = 50;
    AppcastUpdater& updater = rig.start();
    updater.setAutomaticallyDownloadsUpdates(true);
    updater.setAutomaticallyChecksForUpdates(true);
    // After three requests, all to the feed since no archive is fetched, only one message has been
    // shown.
    ASSERT_TRUE(rig.server.waitForRequests(3, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater.canCheckForUpdates(); }, 10000));
    const QString told = QStringLiteral("error: Tolvane can’t update itself in “%1”: it holds "
                                        "“notes.txt”, which is not part of Tolvane.")
                             .arg(rig.folder);
    EXPECT_EQ(rig.driver.shown, QStringList{told});
    EXPECT_EQ(rig.archiveRequests(QStringLiteral("1.1.0")), 0);
    // A check the user asks for always answers.
    updater.setAutomaticallyChecksForUpdates(false);
    rig.check();
    EXPECT_EQ(rig.driver.shown.last(), told);
    // The user check repeats the message, so it appears twice in all.
    EXPECT_EQ(rig.driver.shown.count(told), 2);
    EXPECT_EQ(TestSupport::readBytes(rig.folder + QStringLiteral("/notes.txt")), "mine");
}

// A umask such as 0477 once made staging folders their owner could not open, three per attempt,
// and an installed tree of unreadable files.
TEST(AppcastUpdater, InstallsWhateverTheUmask)
{
    Rig rig;
    rig.serve({rig.release(QStringLiteral("1.1.0"))});
    rig.start();
    // 0477 removes the owner's read bit and every group and other bit from new files and folders,
    // leaving owner write and execute; the install must set modes itself.
    const mode_t before = ::umask(0477);
    rig.check();
    rig.updater->finishAtQuit();
    ::umask(before);
    EXPECT_EQ(rig.driver.shown.last(), QStringLiteral("installing 1.1.0"));
    EXPECT_EQ(UpdateFixtures::installedVersion(rig.folder), QStringLiteral("1.1.0"));
    EXPECT_EQ(rig.besideInstallation(), onlyInstallation);
    // Read and execute for owner, group and others on the folder, bin, the program and share,
    // whatever the umask was.
    const auto everyone = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                          QFile::ReadOther | QFile::ExeOther;
    for (const char* path : {"", "/bin", "/bin/tolvane", "/share/tolvane"})
        EXPECT_EQ(QFile::permissions(rig.folder + QLatin1String(path)) & everyone, everyone)
            << path;
}

TEST(AppcastUpdater, AutomaticDownloadsInstallAtQuitWithoutAWord)
{
    Rig rig;
    rig.serve({rig.release(QStringLiteral("1.1.0"))});
    rig.options.firstCheckDelayMs = 10;
    AppcastUpdater& updater = rig.start();
    updater.setAutomaticallyDownloadsUpdates(true);
    updater.setAutomaticallyChecksForUpdates(true);
    // With both settings on, the background check downloads the archive without showing a step,
    // and nothing is installed until finishAtQuit.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return rig.archiveRequests(QStringLiteral("1.1.0")) == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater.canCheckForUpdates(); }, 10000));
    EXPECT_TRUE(rig.driver.shown.isEmpty());
    EXPECT_EQ(UpdateFixtures::installedVersion(rig.folder), QStringLiteral("1.0.0"));

    updater.finishAtQuit();
    EXPECT_EQ(UpdateFixtures::installedVersion(rig.folder), QStringLiteral("1.1.0"));
    EXPECT_EQ(rig.besideInstallation(), onlyInstallation);
    // No quit was requested, so the automatic install at quit launches nothing.
    EXPECT_TRUE(rig.launched.isEmpty());
}

TEST(AppcastUpdater, ABuildWithoutAUsableFeedOrKeyFailsOnlyAUserCheck)
{
    struct Case {
        const char* feed;
        const char* key; // null: the rig's own key
        QString error;
    };
    const QString noFeed = QStringLiteral("This build has no valid update feed address.");
    // An empty feed address, an empty key with a valid HTTPS address, and a plain HTTP address on
    // a host that is not loopback.
    const Case cases[] = {
        {"", nullptr, noFeed},
        {"https://updates.example.invalid/appcast.xml", "",
         QStringLiteral("This build’s update key is not valid.")},
        {"http://updates.example.invalid/appcast.xml", nullptr,
         QStringLiteral("The update feed address is not a secure (HTTPS) address.")},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.options.info[QStringLiteral("SUFeedURL")] = QString::fromLatin1(c.feed);
        if (c.key)
            rig.options.info[QStringLiteral("SUPublicEDKey")] = QString::fromLatin1(c.key);
        rig.options.firstCheckDelayMs = 10;
        AppcastUpdater& updater = rig.start();
        updater.setAutomaticallyChecksForUpdates(true);
        // lastCheckTime becomes valid even though the background check failed, and it shows
        // nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return updater.lastCheckTime().isValid(); }, 10000));
        EXPECT_TRUE(rig.driver.shown.isEmpty()) << c.feed;
        rig.check();
        EXPECT_EQ(rig.driver.shown.last(), QStringLiteral("error: ") + c.error) << c.feed;
    }
}

TEST(AppcastUpdater, KeepsItsSettingsAndAnnouncesOnlyChanges)
{
    Rig rig;
    AppcastUpdater& updater = rig.start();
    EXPECT_FALSE(updater.automaticallyChecksForUpdates());
    EXPECT_FALSE(updater.automaticallyDownloadsUpdates());
    QSignalSpy checks(&updater, &Updater::automaticallyChecksForUpdatesChanged);
    QSignalSpy downloads(&updater, &Updater::automaticallyDownloadsUpdatesChanged);
    // Setting the same value twice emits once; both values are stored in the settings file and
    // read back by the next updater.
    updater.setAutomaticallyChecksForUpdates(true);
    updater.setAutomaticallyChecksForUpdates(true);
    updater.setAutomaticallyDownloadsUpdates(true);
    EXPECT_EQ(checks.size(), 1);
    EXPECT_EQ(downloads.size(), 1);

    rig.updater.reset();
    AppcastUpdater& again = rig.start();
    EXPECT_TRUE(again.automaticallyChecksForUpdates());
    EXPECT_TRUE(again.automaticallyDownloadsUpdates());
    // Unstarted, it cannot check.
    AppcastUpdater idle(rig.options, rig.driver);
    EXPECT_FALSE(idle.canCheckForUpdates());
    idle.checkForUpdates();
    EXPECT_TRUE(rig.driver.shown.isEmpty());
}

TEST(AppcastUpdater, NetworkFailuresAreToldPlainly)
{
    {
        Rig rig;
        // A 300 ms limit against a stalled reply gives the time-out message.
        rig.options.network.transferTimeoutMs = 300;
        rig.server.reply("GET", "/appcast.xml", HttpReply::stall());
        rig.start();
        rig.check();
        EXPECT_EQ(rig.driver.shown.last(),
                  QStringLiteral("error: The update server did not answer in time."));
    }
    {
        Rig rig;
        // closedPort gives a port nothing listens on, so the request fails before any reply, and
        // the message continues with the network error's own text.
        rig.options.info[QStringLiteral("SUFeedURL")] =
            QStringLiteral("http://127.0.0.1:%1/appcast.xml")
                .arg(TestSupport::LoopbackHttpServer::closedPort());
        rig.start();
        rig.check();
        EXPECT_TRUE(rig.driver.shown.last().startsWith(
            QStringLiteral("error: The update server could not be reached: ")))
            << rig.driver.shown.last().toStdString();
    }
    {
        // The archive is gone from the server: nothing is left half-downloaded.
        Rig rig;
        rig.serve({rig.release(QStringLiteral("1.1.0"))}, false);
        // An error page longer than the archive is still reported as what it is.
        rig.server.reply("GET", "/tolvane-1.1.0.tar.gz",
                         HttpReply::text(404, QByteArray(100'000, 'x')));
        rig.start();
        rig.check();
        EXPECT_EQ(rig.driver.shown.last(),
                  QStringLiteral("error: The update server answered with status 404."));
        EXPECT_EQ(rig.besideInstallation(), onlyInstallation);
    }
}

// Unless told otherwise, Qt's network thread reads a reply ahead of a busy GUI thread for as long
// as the server sends: an endless download once held gigabytes in memory.
TEST(AppcastUpdater, ADownloadIsReadNoFurtherAheadThanItsBuffer)
{
    Rig rig;
    Release release = rig.release(QStringLiteral("1.1.0"));
    // Announced as 512 MiB so the length check does not end the download; the endless reply keeps
    // sending.
    release.length = qint64(512) << 20;
    rig.serve({release}, false);
    rig.server.reply("GET", "/tolvane-1.1.0.tar.gz", HttpReply::endless(200, {}));
    // Everything the server gets rid of while the GUI thread is busy is held by the client:
    // its buffers, the kernel's socket buffers (tens of megabytes at most) and Qt's.
    constexpr qint64 farAhead = qint64(64) << 20;
    qint64 streamedWhileBusy = -1;
    // On the first report with data, blocks the GUI thread for up to 3 s or until the server has
    // streamed 64 MiB, records the streamed count, then cancels from the event loop.
    rig.driver.onProgress = [&](qint64 received) {
        if (received == 0 || streamedWhileBusy >= 0)
            return;
        const QDeadlineTimer busy(3000);
        while (rig.server.streamedBytes() < farAhead && !busy.hasExpired())
            QThread::msleep(10);
        streamedWhileBusy = rig.server.streamedBytes();
        QTimer::singleShot(0, [&rig] { rig.driver.cancel(); });
    };
    rig.start();
    rig.check();
    EXPECT_GE(streamedWhileBusy, 0);
    // Less than 64 MiB streamed means reading stopped once the client's buffers were full.
    EXPECT_LT(streamedWhileBusy, farAhead);
    EXPECT_EQ(rig.besideInstallation(), onlyInstallation);
}

// A server that sends a byte now and then keeps Qt's transfer time-out from ever firing.
TEST(AppcastUpdater, ADownloadThatTricklesEnds)
{
    // byDeadline true ends the transfer by a 400 ms overall deadline with the rate check off;
    // false requires 1024 bytes per 400 ms window instead.
    for (const bool byDeadline : {false, true}) {
        Rig rig;
        if (byDeadline) {
            rig.options.network.minimumBytesPerWindow = 0;
            rig.options.network.deadlineMs = 400;
        } else {
            rig.options.network.rateWindowMs = 400;
            rig.options.network.minimumBytesPerWindow = 1024;
        }
        const Release release = rig.release(QStringLiteral("1.1.0"));
        rig.serve({release}, false);
        rig.server.reply("GET", "/tolvane-1.1.0.tar.gz", HttpReply::trickle(release.archive, 50));
        rig.start();
        rig.check();
        EXPECT_EQ(rig.driver.shown.last(),
                  QStringLiteral("error: The update server is sending too slowly. Try again "
                                 "later."));
        // Bytes did arrive, so it was the slowness and not silence that ended the download.
        EXPECT_GT(rig.driver.lastReceived, 0);
        EXPECT_EQ(rig.besideInstallation(), onlyInstallation);
    }
}
