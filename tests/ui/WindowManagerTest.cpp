// Windows as a desktop shows them: under a real window manager on a virtual screen (the entries
// ui_window_manager_*, through tools/with-window-manager), where a window is framed only after it
// is shown. Offscreen windows have their frame from the start and cannot show this.
#include "cloud/StudioFixture.h"
#include "kit/AquaButton.h"
#include "kit/SegmentedControl.h"
#include "settings/SettingsWindow.h"
#include "store/AppState.h"
#include "studio/CloudStudioView.h"
#include "studio/KeySheet.h"
#include "ui/window/MainWindow.h"
#include "updates/FakeUpdaterController.h"
#include "updates/UpdateManager.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTabWidget>
#include <QWindow>

namespace {

class WindowManager : public StudioTest {
protected:
    void SetUp() override
    {
        if (qgetenv("TOLVANE_TEST_WINDOW_MANAGER") != "1")
            GTEST_SKIP() << "runs only under tools/with-window-manager";
        StudioTest::SetUp();
        m_state = std::make_unique<AppState>(
            std::make_unique<QSettings>(pathIn(u"app.ini"_qs), QSettings::IniFormat));
        m_window = std::make_unique<MainWindow>(*m_state, m_updates);
        m_window->show();
        ASSERT_TRUE(settled(m_window.get()));
        m_free = m_window->screen()->availableGeometry();
    }

    void TearDown() override
    {
        m_window.reset();
        m_state.reset();
        StudioTest::TearDown();
    }

    // Shown, framed by the window manager, and still for a moment: where the window stays.
    static bool settled(QWidget* window)
    {
        if (!QTest::qWaitForWindowExposed(window, 10000))
            return false;
        QElapsedTimer clock;
        clock.start();
        QRect last;
        QElapsedTimer still;
        still.start();
        while (clock.elapsed() < 10000) {
            QTest::qWait(20);
            const QRect now = window->frameGeometry();
            if (now != last || window->windowHandle()->frameMargins().isNull()) {
                last = now;
                still.restart();
            } else if (still.elapsed() >= 300) {
                return true;
            }
        }
        return false;
    }

    // The key pressed on the X server, so it goes where the window manager's focus is.
    static void press(const char* keys)
    {
        QProcess::execute(u"xdotool"_qs, {u"key"_qs, QString::fromLatin1(keys)});
    }

    bool onScreen(const QWidget* window) const { return m_free.contains(window->frameGeometry()); }

    std::unique_ptr<AppState> m_state;
    UpdateManager m_updates{{}, [] { return std::make_unique<FakeUpdaterController>(); }};
    std::unique_ptr<MainWindow> m_window;
    QRect m_free;
};

QString where(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    return QStringLiteral("frame at %1, %2, %3 × %4")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height());
}

// The main window keeps its title bar on the screen, and all of itself where its minimum fits.
TEST_F(WindowManager, TheMainWindowKeepsItsTitleBarOnTheScreen)
{
    EXPECT_GE(m_window->frameGeometry().top(), m_free.top()) << where(m_window.get()).toStdString();
    const QMargins frame = m_window->windowHandle()->frameMargins();
    if (m_window->minimumSizeHint().grownBy(frame).height() <= m_free.height()) {
        EXPECT_TRUE(onScreen(m_window.get())) << where(m_window.get()).toStdString();
    }
}

// Every opening, on either tab, keeps the title bar on the screen; Escape and Ctrl+W close it.
TEST_F(WindowManager, SettingsOpensWithItsTitleBarOnTheScreenAndClosesByKey)
{
    for (const char* key : {"Escape", "ctrl+w", "Escape"}) {
        m_window->openSettings();
        QPointer<SettingsWindow> settings = m_window->settingsWindow();
        ASSERT_TRUE(settings);
        ASSERT_TRUE(settled(settings));
        EXPECT_TRUE(onScreen(settings)) << where(settings).toStdString() << " (" << key << ")";
        settings->tabs()->setCurrentIndex(1);
        ASSERT_TRUE(settled(settings));
        EXPECT_TRUE(onScreen(settings)) << where(settings).toStdString() << " on Updates";
        settings->tabs()->setCurrentIndex(0);
        ASSERT_TRUE(settled(settings));
        ASSERT_TRUE(QTest::qWaitForWindowActive(settings, 5000));
        press(key);
        EXPECT_TRUE(QTest::qWaitFor([&] { return settings.isNull(); }, 5000)) << key;
        delete settings;
    }
}

// The fullest studio sheet, centred over its window, and the key sheet over it stay on the screen
// with their frames.
TEST_F(WindowManager, TheSheetsStayOnTheScreen)
{
    Item reference;
    reference.id = QUuid::createUuid();
    reference.path = pathIn(u"harbour.jpg"_qs);
    m_state->setItems({reference});
    m_state->setSelection(reference.id);
    server.reply("GET", u"/api/models"_qs, TestSupport::HttpReply::json(200, R"({"models":[]})"));
    auto* sheet = new CloudStudioView(*m_state, environment(), m_window.get());
    sheet->open();
    sheet->routePicker()->activated(1);
    sheet->referenceToggle()->setChecked(true);
    ASSERT_TRUE(settled(sheet));
    EXPECT_TRUE(onScreen(sheet)) << where(sheet).toStdString();
    const int offCentre =
        sheet->frameGeometry().center().x() - m_window->frameGeometry().center().x();
    EXPECT_LE(std::abs(offCentre), 4) << "centred over its window: " << where(sheet).toStdString();

    sheet->keyButton()->click();
    QPointer<KeySheet> keys = sheet->keySheet();
    ASSERT_TRUE(keys);
    ASSERT_TRUE(settled(keys));
    EXPECT_TRUE(onScreen(keys)) << where(keys).toStdString();
    keys->accept();
    sheet->accept();
}

} // namespace
