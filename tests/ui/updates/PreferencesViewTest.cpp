/*
 * Drives the update section of the preferences through a real UpdateManager whose factory hands
 * out a FakeUpdaterController. Each test can click the view's widgets and also change the fake
 * updater's values, then read back what the view shows. Widgets are found by their exact visible
 * text, so a change to a caption or label must be made here too. The tests cover when the section
 * is enabled, how the two toggles follow the updater, the version line, and when the notices
 * button opens its file.
 */
#include "ui/updates/PreferencesView.h"

#include "TestSupport.h"
#include "kit/AquaButton.h"
#include "updates/FakeUpdaterController.h"
#include "updates/UpdateManager.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Receives what QDesktopServices would open.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    // Every URL handed over, in call order; the last test compares it with a one-element list and
    // then its size, so a second open would count.
    QList<QUrl> opened;

public Q_SLOTS:
    // Must be a slot so QDesktopServices::setUrlHandler can call it by name; Q_OBJECT and the moc
    // include at the end of the file make that possible.
    void open(const QUrl& url) { opened << url; }
};

// The two info keys whose presence the first test varies; with both present, even empty, the
// section counts as configured.
const QString feed = QStringLiteral("SUFeedURL");
const QString key = QStringLiteral("SUPublicEDKey");

struct Tab {
    // Set by the factory when the manager calls it; the unique_ptr hands ownership to the manager,
    // so this pointer is valid only while manager lives.
    FakeUpdaterController* controller = nullptr;
    std::unique_ptr<UpdateManager> manager;
    // Declared after manager, so it is destroyed first and never outlives the manager it was built
    // over.
    std::unique_ptr<PreferencesView> view;

    explicit Tab(const QJsonObject& info, const QString& notices = {})
    {
        // The factory captures this, so a Tab must stay where it was built; the first test builds
        // a fresh one in each round of its loop.
        manager = std::make_unique<UpdateManager>(info, [this] {
            auto made = std::make_unique<FakeUpdaterController>();
            controller = made.get();
            return made;
        });
        // The view gets the same info as the manager plus the notices path; it is shown so later
        // tests can wait for exposure and measure labels.
        view = std::make_unique<PreferencesView>(*manager, info, notices);
        view->show();
    }

    FakeUpdater& updater() const { return *controller->updater(); }
    // Returns the first checkbox whose caption matches exactly, or null; the callers below use the
    // result directly, so captions here must match the view's.
    QCheckBox* toggle(const QString& text) const
    {
        for (auto* box : view->findChildren<QCheckBox*>())
            if (box->text() == text)
                return box;
        return nullptr;
    }
    QCheckBox* checks() const { return toggle(QStringLiteral("Check for updates automatically")); }
    QCheckBox* downloads() const
    {
        return toggle(QStringLiteral("Download and install updates automatically"));
    }
    AquaButton* button(const QString& text) const
    {
        for (auto* button : view->findChildren<AquaButton*>())
            if (button->text() == text)
                return button;
        return nullptr;
    }
    AquaButton* checkButton() const { return button(QStringLiteral("Check for Updates…")); }
    // True if any label anywhere in the view has exactly this text; a label that merely contains
    // it does not count.
    bool shows(const QString& text) const
    {
        for (auto* label : view->findChildren<QLabel*>())
            if (label->text() == text)
                return true;
        return false;
    }
};

const QString footnote = QStringLiteral("This copy of Tolvane was built without update checks; "
                                        "new versions come from where you got it.");

} // namespace

// The loop covers no keys, the feed alone and the key alone; each must leave the controller
// unstarted, every control disabled and the footnote shown.
TEST(PreferencesView, AnUnconfiguredBuildShowsTheSectionDisabledWithTheFootnote)
{
    for (const QJsonObject& info : {QJsonObject{}, QJsonObject{{feed, QStringLiteral("https://h")}},
                                    QJsonObject{{key, QStringLiteral("k")}}}) {
        Tab tab(info);
        EXPECT_EQ(tab.controller->starts, 0);
        EXPECT_FALSE(tab.checks()->isEnabled());
        EXPECT_FALSE(tab.downloads()->isEnabled());
        EXPECT_FALSE(tab.checkButton()->isEnabled());
        EXPECT_TRUE(tab.shows(footnote));
        // Even an updater that announces values changes nothing here.
        tab.updater().setCanCheck(true);
        tab.updater().setChecks(true);
        EXPECT_FALSE(tab.checks()->isChecked());
        EXPECT_FALSE(tab.checkButton()->isEnabled());
    }
    // Empty values count as configured.
    Tab tab({{feed, QString()}, {key, QString()}});
    // Configured means started exactly once; the button then reaches the controller's check, and
    // losing canCheck disables it again.
    EXPECT_EQ(tab.controller->starts, 1);
    EXPECT_TRUE(tab.checks()->isEnabled());
    EXPECT_TRUE(tab.checkButton()->isEnabled());
    EXPECT_FALSE(tab.shows(footnote));
    QTest::mouseClick(tab.checkButton(), Qt::LeftButton);
    EXPECT_EQ(tab.controller->checks, 1);
    tab.updater().setCanCheck(false);
    EXPECT_FALSE(tab.checkButton()->isEnabled());
}

// A click asks the updater to write, and the box then shows the value the updater kept, not the
// click itself.
TEST(PreferencesView, TogglesWriteToTheUpdaterAndShowWhatItKept)
{
    Tab tab({{feed, QString()}, {key, QString()}});
    // Downloads are off limits while checks are off, whatever their own value.
    tab.updater().setDownloads(true);
    EXPECT_TRUE(tab.downloads()->isChecked());
    EXPECT_FALSE(tab.downloads()->isEnabled());

    // The first click turns checks on: one write, and downloads becomes editable while still
    // showing the true value set before.
    QTest::mouseClick(tab.checks(), Qt::LeftButton);
    EXPECT_EQ(tab.updater().writes, 1);
    EXPECT_TRUE(tab.updater().automaticallyChecksForUpdates());
    EXPECT_TRUE(tab.checks()->isChecked());
    EXPECT_TRUE(tab.downloads()->isEnabled());
    EXPECT_TRUE(tab.downloads()->isChecked());

    // A refused write leaves the box at the updater's value.
    tab.updater().keepsWrites = false;
    // This click is the second write, yet the box stays ticked because the fake refuses to keep
    // it; the checks click after it is refused the same way.
    QTest::mouseClick(tab.downloads(), Qt::LeftButton);
    EXPECT_EQ(tab.updater().writes, 2);
    EXPECT_TRUE(tab.downloads()->isChecked());
    QTest::mouseClick(tab.checks(), Qt::LeftButton);
    EXPECT_TRUE(tab.checks()->isChecked());

    // Changes made elsewhere (the updater's own dialogs) show at once.
    tab.updater().setChecks(false);
    EXPECT_FALSE(tab.checks()->isChecked());
    EXPECT_FALSE(tab.downloads()->isEnabled());
    EXPECT_TRUE(tab.downloads()->isChecked());
}

// versionText uses the short version string only when it is a string; an empty object or a number
// both give Development.
TEST(PreferencesView, VersionLine)
{
    using V = QJsonValue;
    EXPECT_EQ(PreferencesView::versionText({{QStringLiteral("CFBundleShortVersionString"),
                                             V(QStringLiteral("2.10.0 (beta)"))}}),
              QStringLiteral("Version 2.10.0 (beta)"));
    EXPECT_EQ(PreferencesView::versionText({}), QStringLiteral("Version Development"));
    EXPECT_EQ(PreferencesView::versionText({{QStringLiteral("CFBundleShortVersionString"), V(3)}}),
              QStringLiteral("Version Development"));
    Tab tab({{QStringLiteral("CFBundleShortVersionString"), V(QStringLiteral("1.4"))}});
    EXPECT_TRUE(tab.shows(QStringLiteral("Version 1.4")));

    // The longest text stays on one line beside the notices button.
    Tab development({});
    ASSERT_TRUE(development.shows(QStringLiteral("Version Development")));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(development.view.get()));
    // Height below two line spacings rules out wrapping; width at least the text's advance rules
    // out a label narrower than its text.
    for (auto* label : development.view->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Version Development")) {
            EXPECT_LT(label->height(), 2 * label->fontMetrics().lineSpacing());
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
        }
}

// The file handler sends QDesktopServices to the recorder, so nothing is really opened; it is
// removed at the end so later tests are unaffected.
TEST(PreferencesView, NoticesOpenOnlyWhileTheFileExists)
{
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    QTemporaryDir dir;
    const QString notices = dir.filePath(QStringLiteral("THIRD-PARTY-NOTICES.txt"));

    // Built before the file exists, so the button starts disabled.
    Tab without({}, notices);
    EXPECT_FALSE(without.button(QStringLiteral("Third-party notices"))->isEnabled());

    TestSupport::writeBytes(notices, "notices");
    Tab with({}, notices);
    AquaButton* button = with.button(QStringLiteral("Third-party notices"));
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(notices)});

    // Gone after the view was built: the click does nothing.
    QFile::remove(notices);
    // The view looks for the file again at click time: no second URL is recorded and the button
    // turns disabled.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(recorder.opened.size(), 1);
    EXPECT_FALSE(button->isEnabled());
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

#include "PreferencesViewTest.moc"
