/*
 * Registers screenshot states with Look for the updater's interface: the updates tab from Settings
 * in three setups, the progress dialog at its checking, downloading and installing steps, and
 * UpdateDialogDriver's dialogs for a found, ready or up-to-date release and for errors.
 * updatesTab() builds an UpdateManager from a bundle-style info object and a factory for a fake
 * updater controller, then makes the manager a child of the view it feeds, so deleting the
 * returned widget frees both. Each dialog is built without a parent, and the found and ready
 * states share one sample release with several paragraphs of notes.
 */
#include "Look.h"

#include "../updates/FakeUpdaterController.h"
#include "ui/updates/PreferencesView.h"
#include "ui/updates/UpdateDialog.h"
#include "ui/updates/UpdateDialogDriver.h"
#include "updates/UpdateManager.h"

#include <QJsonObject>

namespace {

// The tab as the Settings window shows it, owning its manager; no version: a development build.
QWidget* updatesTab(bool configured, const QString& version = QStringLiteral("1.0.0"))
{
    // An empty version leaves the version key out altogether, which is what the development-build
    // state passes.
    QJsonObject info;
    if (!version.isEmpty())
        info[QStringLiteral("CFBundleShortVersionString")] = version;
    if (configured) {
        // A configured tab gets a feed URL and an empty public key string; an unconfigured one
        // gets neither key.
        info[QStringLiteral("SUFeedURL")] = QStringLiteral("https://updates.example/appcast.xml");
        info[QStringLiteral("SUPublicEDKey")] = QString();
    }
    // The manager is given a factory rather than a controller; each controller it makes is a fake
    // with its updater's checks set on.
    auto* manager = new UpdateManager(info, [] {
        auto controller = std::make_unique<FakeUpdaterController>();
        controller->updater()->setChecks(true);
        return controller;
    });
    auto* view = new PreferencesView(
        *manager, info, QStringLiteral(TOLVANE_SOURCE_DIR "/resources/THIRD-PARTY-NOTICES.txt"));
    // The view now owns the manager, so the one widget handed to Look owns everything built here.
    manager->setParent(view);
    return view;
}

AppcastItem release()
{
    AppcastItem item;
    item.version = QStringLiteral("1.2.0");
    // 48,300,000 bytes, the same total the downloading state reports against.
    item.length = 48'300'000;
    item.notes = QStringLiteral(
        "New in this release:\n"
        "• Enlarging a batch of large photographs is about a third faster, because tiles are now "
        "prepared while the previous one is still being enlarged.\n"
        "• Vector tracing keeps thin dark outlines that earlier versions merged into the "
        "background colour.\n"
        "• <b>HEIC</b> files with 10-bit colour import correctly.\n"
        "• Fixes: the output folder is remembered after a restart; a stopped batch resumes with "
        "the right item; the comparison slider no longer jumps when the window is resized.");
    return item;
}

QWidget* progress(const QString& heading, qint64 received, qint64 total, bool cancellable)
{
    auto* dialog = new UpdateProgressDialog;
    // A fixed width keeps every step the same size, whatever the heading's length.
    dialog->setFixedWidth(420);
    // Checking and installing pass 0 of 0; downloading passes 17,400,000 of 48,300,000, about 36%.
    dialog->showStep(heading, received, total);
    if (cancellable)
        dialog->setCancel([] {});
    return dialog;
}

const Look::Registration states{{
    {QStringLiteral("updates-tab-configured"), [] { return updatesTab(true); }},
    {QStringLiteral("updates-tab-unconfigured"), [] { return updatesTab(false); }},
    {QStringLiteral("updates-tab-development"), [] { return updatesTab(false, {}); }},
    {QStringLiteral("updates-found"),
     [] {
         // Offers the sample release against a current version of 1.0.0.
         return UpdateDialogDriver::makeFoundDialog(release(), QStringLiteral("1.0.0"), nullptr);
     }},
    {QStringLiteral("updates-checking"),
     [] { return progress(QStringLiteral("Checking for updates…"), 0, 0, true); }},
    {QStringLiteral("updates-downloading"),
     [] {
         return progress(QStringLiteral("Downloading Tolvane 1.2.0…"), 17'400'000, 48'300'000,
                         true);
     }},
    {QStringLiteral("updates-installing"),
     [] { return progress(QStringLiteral("Installing Tolvane 1.2.0…"), 0, 0, false); }},
    {QStringLiteral("updates-ready"),
     [] { return UpdateDialogDriver::makeReadyDialog(release(), nullptr); }},
    {QStringLiteral("updates-up-to-date"),
     [] { return UpdateDialogDriver::makeUpToDateDialog(QStringLiteral("1.0.0"), nullptr); }},
    {QStringLiteral("updates-error"),
     [] {
         return UpdateDialogDriver::makeErrorDialog(
             QStringLiteral("Tolvane can’t update itself in “/opt/tolvane”: you don’t have "
                            "permission to change it or the folder that holds it."),
             nullptr);
     }},
    // Told once by an automatic check, before any download.
    {QStringLiteral("updates-refused-overlay"),
     [] {
         return UpdateDialogDriver::makeErrorDialog(
             QStringLiteral("Tolvane can’t update itself in “/home/ada/Applications/tolvane”: its "
                            "file system can’t move it, as in the lower layer of an overlay file "
                            "system."),
             nullptr);
     }},
    // Told at the start after an install that failed at quit.
    {QStringLiteral("updates-failed-at-quit"),
     [] {
         return UpdateDialogDriver::makeErrorDialog(
             QStringLiteral("Tolvane can’t update itself in “/home/ada/Applications/Tolvane "
                            "Studio/tolvane-1.0.0”: it is a mount point, and a mount point can’t "
                            "be replaced."),
             nullptr);
     }},
}};

} // namespace
