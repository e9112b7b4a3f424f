/*
 * Tests SettingsWindow: the standard tabs built from an UpdateManager with a fake updater, and
 * windows built from custom Tab lists. Each test that builds the standard tabs first sets an
 * in-memory secret store on KeychainStore, so the keys tab reads from memory. The checks cover tab
 * order, titles, icons and margins, the title following the current tab, fitting the screen with
 * the frame, and the close shortcuts.
 */
#include "settings/SettingsWindow.h"
#include "cloud/InMemorySecretStore.h"
#include "cloud/KeychainStore.h"
#include "studio/APIKeysView.h"
#include "updates/FakeUpdaterController.h"
#include "updates/PreferencesView.h"
#include "updates/UpdateManager.h"
#include "kit/ScreenFit.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

TEST(SettingsWindow, StandardTabsInOrderWithTheirSymbols)
{
    KeychainStore::setStore(std::make_shared<InMemorySecretStore>());
    UpdateManager updates({}, [] { return std::make_unique<FakeUpdaterController>(); });
    SettingsWindow window(SettingsWindow::standardTabs(updates));
    QTabWidget* tabs = window.tabs();
    // Exactly two tabs, keys first and updates second. The window title follows the current tab
    // rather than staying fixed.
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_TRUE(qobject_cast<APIKeysView*>(tabs->widget(0)));
    EXPECT_TRUE(qobject_cast<PreferencesView*>(tabs->widget(1)));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("API Keys"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Updates"));
    EXPECT_FALSE(tabs->tabIcon(0).isNull());
    EXPECT_FALSE(tabs->tabIcon(1).isNull());
    EXPECT_EQ(window.layout()->contentsMargins(), QMargins(12, 12, 12, 12));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("API Keys"));
    tabs->setCurrentIndex(1);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Updates"));
}

TEST(SettingsWindow, EachWindowMakesItsOwnContent)
{
    int made = 0;
    // The factory counts its calls. Two windows from the same list must call it twice and get
    // different widgets.
    const QList<SettingsWindow::Tab> tabs{{QStringLiteral("One"), QStringLiteral("key"), [&] {
                                               ++made;
                                               return new QLabel(QStringLiteral("one"));
                                           }}};
    SettingsWindow first(tabs);
    SettingsWindow second(tabs);
    EXPECT_EQ(made, 2);
    EXPECT_NE(first.tabs()->widget(0), second.tabs()->widget(0));
}

// On a small screen the window, its frame included, stays within the free area, and the keys
// tab scrolls what it cannot show.
TEST(SettingsWindow, FitsItsScreenWithItsFrame)
{
    KeychainStore::setStore(std::make_shared<InMemorySecretStore>());
    UpdateManager updates({}, [] { return std::make_unique<FakeUpdaterController>(); });
    SettingsWindow window(SettingsWindow::standardTabs(updates));
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);
    const QRect free = window.screen()->availableGeometry();
    const QMargins known = window.windowHandle()->frameMargins();
    // When the platform reports no frame margins, ScreenFit::typicalFrame is assumed, so the check
    // still includes a frame.
    const QMargins frame = known.isNull() ? ScreenFit::typicalFrame : known;
    EXPECT_TRUE(free.contains(window.geometry().marginsAdded(frame)))
        << window.height() << " on " << free.height();
    auto* keys = window.tabs()->widget(0)->findChild<QScrollArea*>();
    ASSERT_TRUE(keys);
    // Scrolling is only required when the keys tab is shorter than 650; a taller tab may show
    // everything.
    if (window.tabs()->widget(0)->height() < 650) {
        EXPECT_GT(keys->verticalScrollBar()->maximum(), 0);
    }
}

// Escape and Ctrl+W close the window, also from the key field.
TEST(SettingsWindow, EscapeAndCtrlWClose)
{
    KeychainStore::setStore(std::make_shared<InMemorySecretStore>());
    UpdateManager updates({}, [] { return std::make_unique<FakeUpdaterController>(); });
    // Each key combination gets a fresh window, because the first close would leave nothing to
    // test the second on.
    for (const QKeyCombination key : {QKeyCombination(Qt::Key_Escape), Qt::CTRL | Qt::Key_W}) {
        SettingsWindow window(SettingsWindow::standardTabs(updates));
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.show();
        // The window must be active for the shortcut to reach it.
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        auto* keys = qobject_cast<APIKeysView*>(window.tabs()->widget(0));
        // Focus sits in the key line edit, so the check also shows the field does not swallow
        // Escape or Ctrl+W.
        keys->keyField()->setFocus();
        QTest::keyClick(keys->keyField(), key.key(), key.keyboardModifiers());
        EXPECT_FALSE(window.isVisible()) << QKeySequence(key).toString().toStdString();
    }
}
