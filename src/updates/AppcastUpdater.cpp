/*
 * Drives update sessions for the application. Each session starts from the timer or the user and
 * passes through feed fetch, off-thread parse, offer, download, off-thread verification and a
 * request to install; the swap itself happens in finishAtQuit. Phase gates canCheckForUpdates so
 * that only one session runs at a time. Every callback handed to the driver or to a finished
 * future is wrapped by reply, which drops it once endSession has advanced m_session. Settings, the
 * skipped version, the last check time, the stored install failure and the last refusal shown all
 * persist in QSettings between runs.
 */
#include "AppcastUpdater.h"

#include "UpdateSignature.h"
#include "UpdateVersion.h"
#include "core/Async.h"
#include "core/EngineError.h"
#include "core/WorkPools.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QtConcurrent>

namespace {

// Keys under the Updates group in the settings store given in Options.
const QString automaticChecksKey = QStringLiteral("Updates/automaticChecks");
const QString automaticDownloadsKey = QStringLiteral("Updates/automaticDownloads");
const QString skippedVersionKey = QStringLiteral("Updates/skippedVersion");
const QString lastCheckKey = QStringLiteral("Updates/lastCheckTime");
const QString installFailureKey = QStringLiteral("Updates/installFailure");
const QString toldRefusalKey = QStringLiteral("Updates/toldRefusal");

QString installFolderOf(const AppcastUpdater::Options& options)
{
    // An empty installFolder means the folder of the running program.
    return options.installFolder.isEmpty() ? UpdateInstaller::runningInstallFolder()
                                           : options.installFolder;
}

enum class Step { check, install };

// Any thread. The signature first, then everything the installer checks, then the swap when
// asked. An empty result means success.
QString checkRelease(const UpdateInstaller& installer, const HeldEntry& archive,
                     const AppcastItem& item, const QString& key, const QString& runningVersion,
                     Step step)
{
    // Signature errors and installer errors become messages; EngineError keeps its own text, and
    // any other exception gets a generic one.
    try {
        UpdateSignature::verify(archive.descriptor(), item.signature, key);
        if (step == Step::install)
            installer.install(archive, item.version, runningVersion);
        else
            installer.checkArchive(archive, item.version, runningVersion);
        return {};
    } catch (const EngineError& error) {
        return error.message();
    } catch (const std::exception&) {
        return QStringLiteral("The downloaded update could not be verified.");
    }
}

// A downloaded archive, removed when its last owner lets go.
std::shared_ptr<HeldEntry> sharedDownload(HeldEntry download)
{
    // The custom deleter removes the archive from disk when the last copy of the pointer, held by
    // this object or a worker, goes away.
    return std::shared_ptr<HeldEntry>(new HeldEntry(std::move(download)), [](HeldEntry* entry) {
        entry->discard();
        delete entry;
    });
}

} // namespace

AppcastUpdater::AppcastUpdater(Options options, UpdateUserDriver& driver, QObject* parent)
    : Updater(parent), m_options(std::move(options)), m_driver(driver),
      m_installer(installFolderOf(m_options), m_options.installer), m_fetcher(m_options.network)
{
    // Defaults: the application's own settings, and a launch that starts the program detached with
    // no arguments.
    if (!m_options.settings)
        m_options.settings = std::make_shared<QSettings>();
    if (!m_options.launch)
        m_options.launch = [](const QString& program) {
            return QProcess::startDetached(program, {});
        };
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // A timer that fires while a session or answer is open does nothing; that session's
        // endSession reschedules.
        if (canCheckForUpdates())
            beginSession(false);
    });
    connect(&m_fetcher, &UpdateFetcher::feedFetched, this, &AppcastUpdater::onFeed);
    connect(&m_fetcher, &UpdateFetcher::downloadFinished, this, &AppcastUpdater::onDownloaded);
    connect(&m_fetcher, &UpdateFetcher::failed, this, &AppcastUpdater::fail);
    connect(&m_fetcher, &UpdateFetcher::downloadProgressed, this,
            [this](qint64 received, qint64 total) {
                // Progress is shown only for sessions the user started; background downloads stay
                // silent.
                if (m_byUser)
                    m_driver.showDownloadProgress(m_item, received, total, reply<>([](auto* self) {
                                                      self->cancelSession();
                                                  }));
            });
}

AppcastUpdater::~AppcastUpdater()
{
    // Every background task is awaited before the download and the pending archive are released.
    m_reading.waitForFinished();
    m_checking.waitForFinished();
    m_recovering.waitForFinished();
    discardDownload();
    dropPending();
}

template <typename... Args>
std::function<void(Args...)>
AppcastUpdater::reply(std::type_identity_t<std::function<void(AppcastUpdater*, Args...)>> act)
{
    // The QPointer protects against this object being destroyed; the captured session number makes
    // a reply from an ended session do nothing.
    QPointer<AppcastUpdater> self(this);
    const quint64 session = m_session;
    return [self, session, act = std::move(act)](Args... args) {
        if (self && self->m_session == session)
            act(self, args...);
    };
}

bool AppcastUpdater::automaticallyChecksForUpdates() const
{
    return m_options.settings->value(automaticChecksKey, false).toBool();
}

void AppcastUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    const bool before = automaticallyChecksForUpdates();
    m_options.settings->setValue(automaticChecksKey, on);
    if (before != on)
        Q_EMIT automaticallyChecksForUpdatesChanged(on);
    // Reschedules even when the value is unchanged; turning checks off stops the timer.
    scheduleNextCheck();
}

bool AppcastUpdater::automaticallyDownloadsUpdates() const
{
    return m_options.settings->value(automaticDownloadsKey, false).toBool();
}

void AppcastUpdater::setAutomaticallyDownloadsUpdates(bool on)
{
    const bool before = automaticallyDownloadsUpdates();
    m_options.settings->setValue(automaticDownloadsKey, on);
    if (before != on)
        Q_EMIT automaticallyDownloadsUpdatesChanged(on);
}

QString AppcastUpdater::currentVersion() const
{
    const QJsonValue version = m_options.info.value(QStringLiteral("CFBundleShortVersionString"));
    // A missing or non-string version reads as "0", so any valid feed version compares newer.
    return version.isString() ? version.toString() : QStringLiteral("0");
}

QString AppcastUpdater::skippedVersion() const
{
    return m_options.settings->value(skippedVersionKey).toString();
}

QDateTime AppcastUpdater::lastCheckTime() const
{
    // Missing or unparsable text gives an invalid time, which scheduleNextCheck treats as never
    // checked.
    return QDateTime::fromString(m_options.settings->value(lastCheckKey).toString(), Qt::ISODate);
}

void AppcastUpdater::start()
{
    // Only the first call does anything.
    if (m_started)
        return;
    m_started = true;
    const UpdateInstaller installer = m_installer;
    // Runs on a copy of the installer, so the worker touches nothing owned by this object.
    m_recovering = QtConcurrent::run(&WorkPools::views(), [installer] { installer.recover(); });
    // Before this point m_started was false, so canCheckForUpdates has just turned true.
    Q_EMIT canCheckForUpdatesChanged(true);
    scheduleNextCheck();
    // Once the event loop runs, the window it belongs over is up.
    QTimer::singleShot(0, this, &AppcastUpdater::showInstallFailure);
}

void AppcastUpdater::showInstallFailure()
{
    const QString failure = m_options.settings->value(installFailureKey).toString();
    if (failure.isEmpty() || !canCheckForUpdates())
        return;
    // A new session with the answering phase keeps checks from starting while the stored failure
    // is on screen.
    ++m_session;
    setPhase(Phase::answering);
    // Forgotten once seen; a quit before that shows it again next time.
    m_driver.showError(failure, reply<>([](auto* self) {
                           // The stored failure is removed only when the user dismisses it.
                           self->m_options.settings->remove(installFailureKey);
                           self->endSession();
                       }));
}

void AppcastUpdater::setPhase(Phase phase)
{
    const bool before = canCheckForUpdates();
    m_phase = phase;
    // Emits only when the idle-and-started state actually flips, not on every phase change.
    if (canCheckForUpdates() != before)
        Q_EMIT canCheckForUpdatesChanged(!before);
}

void AppcastUpdater::scheduleNextCheck()
{
    m_timer.stop();
    if (!m_started || !automaticallyChecksForUpdates())
        return;
    // At least the start-up delay from now, and no sooner than a day after the last check.
    qint64 wait = m_options.firstCheckDelayMs;
    if (const QDateTime last = lastCheckTime(); last.isValid()) {
        const qint64 due =
            QDateTime::currentDateTimeUtc().msecsTo(last.addMSecs(m_options.checkIntervalMs));
        // Example with the default 1-minute delay and 1-day interval: a check 2 hours ago gives 22
        // hours. One 30 hours ago gives a negative due, clamped up to 1 minute. A last check time
        // in the future is clamped down to one day.
        wait = std::clamp<qint64>(due, wait, m_options.checkIntervalMs);
    }
    m_timer.start(int(wait));
}

void AppcastUpdater::beginSession(bool byUser)
{
    if (!canCheckForUpdates())
        return;
    ++m_session;
    m_byUser = byUser;
    setPhase(Phase::checking);
    // Recorded before the feed is fetched, so a failed check still counts toward the interval.
    m_options.settings->setValue(lastCheckKey,
                                 QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));

    const QJsonValue feed = m_options.info.value(QStringLiteral("SUFeedURL"));
    const QUrl url(feed.toString().trimmed(), QUrl::StrictMode);
    // The feed address must be a non-empty, valid string; for background sessions fail then just
    // ends the session.
    if (!feed.isString() || url.isEmpty() || !url.isValid())
        return fail(QStringLiteral("This build has no valid update feed address."));
    if (!UpdateSignature::isValidPublicKey(publicKey()))
        return fail(QStringLiteral("This build’s update key is not valid."));
    if (byUser)
        m_driver.showChecking(reply<>([](auto* self) { self->cancelSession(); }));
    m_fetcher.fetchFeed(url);
}

void AppcastUpdater::endSession()
{
    // Advancing the session number makes every reply still outstanding from this session a no-op.
    ++m_session;
    setPhase(Phase::idle);
    scheduleNextCheck();
}

void AppcastUpdater::discardDownload()
{
    m_fetcher.cancel();
    m_download.reset();
}

void AppcastUpdater::cancelSession()
{
    discardDownload();
    m_driver.dismissProgress();
    endSession();
}

void AppcastUpdater::fail(const QString& message)
{
    discardDownload();
    // Background sessions never show errors.
    if (!m_byUser)
        return endSession();
    tell(message);
}

void AppcastUpdater::tell(const QString& message)
{
    m_driver.dismissProgress();
    setPhase(Phase::answering);
    m_driver.showError(message, reply<>([](auto* self) { self->endSession(); }));
}

// An installation that cannot take an update stays so until the user changes something: a
// background session says so once, then keeps quiet about it.
void AppcastUpdater::refuse(const QString& message)
{
    // Example: a background session refused with message A tells it and stores it; a later refusal
    // with the same A stays quiet, while a different message B is told again. User sessions are
    // always told.
    const bool told = m_options.settings->value(toldRefusalKey).toString() == message;
    m_options.settings->setValue(toldRefusalKey, message);
    if (m_byUser || !told)
        return tell(message);
    endSession();
}

void AppcastUpdater::onFeed(const QByteArray& xml)
{
    // Up to 4 MB of XML from the network: read off the GUI thread.
    m_reading = QtConcurrent::run(&WorkPools::views(), [xml] {
        FeedReading reading;
        try {
            reading.newest = AppcastFeed::newest(AppcastFeed::parse(xml));
        } catch (const EngineError& error) {
            reading.error = error.message();
        } catch (const std::exception&) {
            reading.error = QStringLiteral("The update feed could not be read.");
        }
        return reading;
    });
    whenFinished(m_reading, this, reply<FeedReading>([](auto* self, FeedReading reading) {
                     self->onFeedRead(reading);
                 }));
}

void AppcastUpdater::onFeedRead(const FeedReading& reading)
{
    if (!reading.error.isEmpty())
        return fail(reading.error);
    const std::optional<AppcastItem>& newest = reading.newest;
    // No complete item, or nothing newer than the running version, counts as up to date.
    if (!newest || UpdateVersion::compare(newest->version, currentVersion()) <= 0) {
        if (!m_byUser)
            return endSession();
        m_driver.dismissProgress();
        setPhase(Phase::answering);
        m_driver.showUpToDate(currentVersion(), reply<>([](auto* self) { self->endSession(); }));
        return;
    }
    // A skipped version is ignored only by background checks; a user check still offers it.
    if (!m_byUser && newest->version == skippedVersion())
        return endSession();
    offer(*newest);
}

void AppcastUpdater::offer(const AppcastItem& item)
{
    m_item = item;
    // An archive of this version already verified and waiting needs no second download: a
    // background session has nothing to do, and the user is asked to install at once.
    const bool alreadyHere = m_pending && m_pendingItem.version == item.version;
    // Background sessions with automatic downloads fetch without asking; otherwise only the user
    // sees an offer.
    if (!m_byUser && (alreadyHere || automaticallyDownloadsUpdates()))
        return alreadyHere ? endSession() : startDownload();
    m_driver.dismissProgress();
    if (alreadyHere)
        return askToInstall();
    setPhase(Phase::offering);
    m_driver.showUpdateFound(
        item, currentVersion(),
        reply<UpdateUserDriver::Choice>(
            [](auto* self, UpdateUserDriver::Choice choice) { self->onChoice(choice); }));
}

void AppcastUpdater::onChoice(UpdateUserDriver::Choice choice)
{
    switch (choice) {
    case UpdateUserDriver::Choice::install:
        return startDownload();
    case UpdateUserDriver::Choice::skip:
        // Stored skip applies only to this exact version string; a later version is offered again.
        m_options.settings->setValue(skippedVersionKey, m_item.version);
        return endSession();
    case UpdateUserDriver::Choice::remindLater:
        return endSession();
    }
}

void AppcastUpdater::startDownload()
{
    // Before a byte is fetched: an installation that cannot be replaced gets nothing, and a
    // download that cannot fit is not started.
    try {
        m_installer.checkCanInstall();
    } catch (const EngineError& error) {
        return refuse(error.message());
    }
    // Cleared once the installation can take updates, so a later refusal is told again.
    m_options.settings->remove(toldRefusalKey);
    try {
        m_installer.checkRoomFor(m_item.length);
    } catch (const EngineError& error) {
        return fail(error.message());
    }
    // Any older waiting archive is released first, and its deleter removes it from disk.
    dropPending();
    HeldEntry target = m_installer.newDownload();
    // No usable file beside the installation means nothing is fetched.
    if (!target.isValid())
        return fail(QStringLiteral("The update could not be saved beside the installation."));
    setPhase(Phase::downloading);
    if (m_byUser)
        m_driver.showDownloadProgress(m_item, 0, m_item.length,
                                      reply<>([](auto* self) { self->cancelSession(); }));
    m_fetcher.download(m_item, std::move(target));
}

void AppcastUpdater::onDownloaded()
{
    // Hashing and unpacking an archive of many megabytes takes a moment: off the GUI thread.
    // The swap itself waits for the quit, when nothing runs from the old tree any more.
    const UpdateInstaller installer = m_installer;
    m_download = sharedDownload(m_fetcher.takeDownload());
    // The worker gets its own reference, so a cancel that resets m_download leaves the file alive
    // until verification ends.
    const std::shared_ptr<HeldEntry> download = m_download;
    const AppcastItem item = m_item;
    const QString key = publicKey();
    const QString running = currentVersion();
    // Every value the worker needs is copied into the lambda, so it reads no members while the GUI
    // thread runs on.
    m_checking = QtConcurrent::run(&WorkPools::views(), [installer, download, item, key, running] {
        return checkRelease(installer, *download, item, key, running, Step::check);
    });
    whenFinished(m_checking, this,
                 reply<QString>([](auto* self, QString error) { self->onVerified(error); }));
}

QString AppcastUpdater::publicKey() const
{
    return m_options.info.value(QStringLiteral("SUPublicEDKey")).toString();
}

void AppcastUpdater::onVerified(const QString& error)
{
    if (!error.isEmpty())
        return fail(error);
    // Moving ownership into m_pending leaves m_download empty, so a later discardDownload cannot
    // delete the verified archive.
    m_pending = std::exchange(m_download, nullptr);
    m_pendingItem = m_item;
    // A background session keeps the verified archive waiting; the next offer of this version asks
    // the user to install.
    if (!m_byUser)
        return endSession();
    m_driver.dismissProgress();
    askToInstall();
}

void AppcastUpdater::askToInstall()
{
    setPhase(Phase::answering);
    m_driver.showReadyToInstall(m_pendingItem, reply<bool>([](auto* self, bool now) {
                                    // Declining keeps the archive pending for a later session or
                                    // the quit.
                                    now ? self->installNow() : self->endSession();
                                }));
}

void AppcastUpdater::installNow()
{
    // Never under a running program's feet: the swap happens once the application has
    // quit. A refused quit ("Keep Processing") leaves the update waiting for the next one.
    if (!m_options.requestQuit || !m_options.requestQuit())
        return endSession();
    // Marks that the user asked for this quit, so finishAtQuit starts the program again.
    m_relaunch = true;
    m_driver.showInstalling(m_pendingItem);
    endSession();
}

void AppcastUpdater::dropPending()
{
    m_pending.reset();
}

void AppcastUpdater::finishAtQuit()
{
    // All workers must finish before the pending archive is installed and before this object's
    // state is used below.
    m_reading.waitForFinished();
    m_checking.waitForFinished();
    m_recovering.waitForFinished();
    // An archive still downloading or being verified is dropped; only a verified one is installed.
    discardDownload();
    if (m_pending) {
        // The archive waited beside the installation: it is verified again before it counts.
        // A failure is told by the next start: the relaunched copy or the next launch.
        const QString failure = checkRelease(m_installer, *m_pending, m_pendingItem, publicKey(),
                                             currentVersion(), Step::install);
        dropPending();
        if (!failure.isEmpty()) {
            m_options.settings->setValue(installFailureKey, failure);
            // Synced at once because the application is quitting and the next start must find the
            // failure.
            m_options.settings->sync();
        }
    }
    // The exchange makes the relaunch happen at most once, even if finishAtQuit is called again.
    if (std::exchange(m_relaunch, false) && m_options.launch)
        m_options.launch(m_installer.executable());
}
