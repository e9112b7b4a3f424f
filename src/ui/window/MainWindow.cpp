/*
 * Builds the application's main window: a ContentView with its toolbar as the central widget, File
 * and Help menus whose actions follow AppState and UpdateManager, and Settings and About windows
 * created on first use. Placement happens in two steps. The constructor centres the window using
 * an assumed frame, and once ScreenFit reports a real frame, keepFrameOnScreen trims and moves it
 * inside the free area. While a window-modal sheet blocks the window, its own shortcuts stop
 * firing, so an application-wide event filter and an optional native filter turn the Quit shortcut
 * or the close button into a queued quitRequested.
 */
#include "MainWindow.h"

#include "AboutWindow.h"
#include "BlockedCloseFilter.h"
#include "ContentView.h"
#include "kit/ScreenFit.h"
#include "settings/SettingsWindow.h"
#include "store/AppState.h"
#include "updates/UpdateManager.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>

namespace {

// Sizes of the content area alone; initialSize adds the menu bar and toolbar heights to both.
const QSize contentMinimum(960, 620);
const QSize contentDefault(1180, 740);

} // namespace

MainWindow::MainWindow(AppState& state, UpdateManager& updates, QWidget* parent)
    : QMainWindow(parent), m_state(state), m_updates(updates)
{
    setWindowTitle(QStringLiteral("Tolvane"));
    QWidget* content = makeContent();
    content->setMinimumSize(contentMinimum);
    setCentralWidget(content);
    buildMenus();
    placeOnScreen();
    // Each ScreenFit notification retries keepFrameOnScreen while m_placing is set. That method
    // clears the flag only once real frame margins exist, so the correction runs once and later
    // screen changes leave the user's placement alone.
    ScreenFit::follow(*this, [this] {
        if (m_placing)
            keepFrameOnScreen();
    });

    connect(&m_state, &AppState::isRunningChanged, this, &MainWindow::updateActions);
    connect(&m_state, &AppState::isImportingChanged, this, &MainWindow::updateActions);
    connect(&m_updates, &UpdateManager::canCheckChanged, this, &MainWindow::updateActions);
    // Sets the initial enabled state; the three connections above only catch later changes.
    updateActions();

    // The window manager's close button is Qt's to handle unless a sheet blocks the window.
    m_closeFilter = BlockedCloseFilter::forX11(this, [this] { return requestQuitUnderSheet(); });
    // The factory may return nothing, in which case the close button is left entirely to Qt.
    if (m_closeFilter)
        QCoreApplication::instance()->installNativeEventFilter(m_closeFilter.get());
}

MainWindow::~MainWindow()
{
    // The filter is present only while a sheet blocks the window; removing it here covers a window
    // destroyed while still blocked.
    QCoreApplication::instance()->removeEventFilter(this);
    // Both secondary windows are top-level windows this object created, so it deletes them itself.
    delete m_settingsWindow;
    delete m_aboutWindow;
}

// A window-modal sheet blocks this window, its menus and its shortcuts; quitting must still work.
void MainWindow::setBlocked(bool blocked)
{
    // Guards against a second installEventFilter for the same object when blocked is reported
    // twice.
    if (blocked == m_blocked)
        return;
    m_blocked = blocked;
    if (blocked)
        QCoreApplication::instance()->installEventFilter(this);
    else
        QCoreApplication::instance()->removeEventFilter(this);
}

// Installed only while blocked: the Quit shortcut pressed in a sheet (or any other window).
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees key presses for every object in the application, so the sheet's own key
    // presses reach it too. The event is consumed only when requestQuitUnderSheet accepts;
    // everything else passes on untouched.
    if (event->type() == QEvent::KeyPress &&
        QKeySequence(static_cast<QKeyEvent*>(event)->keyCombination()) == m_quit->shortcut() &&
        requestQuitUnderSheet())
        return true;
    return QMainWindow::eventFilter(watched, event);
}

// Asked once the key press or the window manager's message that asked has been handled.
bool MainWindow::requestQuitUnderSheet()
{
    // Unblocked, returning false lets the key press or close message take Qt's normal path.
    if (!m_blocked)
        return false;
    // Queued so that quitRequested is emitted after the current key event or native message has
    // returned, not from inside its handler.
    QMetaObject::invokeMethod(this, &MainWindow::quitRequested, Qt::QueuedConnection);
    return true;
}

// The window's one central widget, and the toolbar that comes with it.
QWidget* MainWindow::makeContent()
{
    auto* content = new ContentView(m_state);
    // The toolbar belongs to the content view but is added to this main window; placeOnScreen
    // counts its height.
    addToolBar(content->toolbar());
    return content;
}

void MainWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    m_addImages = file->addAction(QStringLiteral("Add Images…"));
    m_addImages->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(m_addImages, &QAction::triggered, &m_state, &AppState::openPanel);
    file->addSeparator();
    m_settings = file->addAction(QStringLiteral("Settings…"));
    m_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // The menu roles let platforms with an application menu, such as macOS, move Settings, Quit
    // and About there.
    m_settings->setMenuRole(QAction::PreferencesRole);
    connect(m_settings, &QAction::triggered, this, &MainWindow::openSettings);
    file->addSeparator();
    m_quit = file->addAction(QStringLiteral("Quit Tolvane"));
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setMenuRole(QAction::QuitRole);
    // Quitting and the settings also answer from the Settings window.
    m_settings->setShortcutContext(Qt::ApplicationShortcut);
    // With the application context, Ctrl+Comma and Ctrl+Q also fire while another top-level
    // window, such as Settings, has focus.
    m_quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(m_quit, &QAction::triggered, this, &MainWindow::quitRequested);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    m_about = help->addAction(QStringLiteral("About Tolvane"));
    m_about->setMenuRole(QAction::AboutRole);
    connect(m_about, &QAction::triggered, this, &MainWindow::openAbout);
    m_checkForUpdates = help->addAction(QStringLiteral("Check for Updates…"));
    connect(m_checkForUpdates, &QAction::triggered, &m_updates, &UpdateManager::checkForUpdates);
}

// The default content size plus bars, shrunk to fit the free area less the frame, but never below
// the minimum content plus bars. For example, a 1366×768 area, 60 px of bars and a frame of
// (1,30,1,1): 1180×800 is bounded to 1364×737, then expanded against 960×680, giving 1180×737.
QSize MainWindow::initialSize(const QSize& freeArea, int barsHeight, const QMargins& frame)
{
    const QSize bars(0, barsHeight);
    return (contentDefault + bars)
        .boundedTo(freeArea.shrunkBy(frame))
        .expandedTo(contentMinimum + bars);
}

QMargins MainWindow::frame() const
{
    // Empty margins before the native window exists or before the window manager reports its
    // frame; callers treat empty margins as "not known yet".
    return windowHandle() ? windowHandle()->frameMargins() : QMargins();
}

QRect MainWindow::freeArea() const
{
    const QScreen* screen =
        windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
    // With no screen at all, a fixed large rectangle is used so the size arithmetic still has a
    // positive area.
    return screen ? screen->availableGeometry() : QRect(0, 0, 4096, 4096);
}

// Centred, the frame included; move() places the frame's corner.
void MainWindow::placeOnScreen()
{
    const QRect free = freeArea();
    // Bars are measured from size hints because the window is not shown yet.
    const int bars = menuBar()->sizeHint().height() + contentView()->toolbar()->sizeHint().height();
    // The real frame is unknown before the window is shown, so ScreenFit::typicalFrame stands in
    // for it in both the size and the centring.
    resize(initialSize(free.size(), bars, ScreenFit::typicalFrame));
    QRect framed = rect().marginsAdded(ScreenFit::typicalFrame);
    framed.moveCenter(free.center());
    move(framed.topLeft());
}

// Once the real frame is known, a first window that reaches past the free area is made to fit,
// so that the status line never hides below a small screen's edge.
void MainWindow::keepFrameOnScreen()
{
    const QMargins margins = frame();
    // No real frame yet: m_placing stays set and the next ScreenFit notification tries again.
    if (margins.isNull())
        return;
    m_placing = false;
    const QRect free = freeArea();
    // For example, a 1180×800 window on a 1280×720 free area with margins (1,30,1,1) is bounded to
    // 1278×689, giving 1180×689. The minimum size hint wins if the screen is smaller still.
    const QSize size =
        this->size().boundedTo(free.size().shrunkBy(margins)).expandedTo(minimumSizeHint());
    if (size != this->size())
        resize(size);
    // The framed rectangle, with pos() as its corner, is shifted inside the free area; move() is
    // skipped when nothing changed.
    const QRect framed = ScreenFit::keptInside(QRect(pos(), size.grownBy(margins)), free);
    if (framed.topLeft() != pos())
        move(framed.topLeft());
}

bool MainWindow::event(QEvent* event)
{
    const QEvent::Type type = event->type();
    // Qt sends these when a modal window starts or stops blocking this one; they drive the quit
    // filter.
    if (type == QEvent::WindowBlocked || type == QEvent::WindowUnblocked)
        setBlocked(type == QEvent::WindowBlocked);
    return QMainWindow::event(event);
}

void MainWindow::updateActions()
{
    const bool running = m_state.isRunning();
    // Adding images is disabled while a run or an import is under way. Update checks are disabled
    // during a run or while the manager cannot check.
    m_addImages->setEnabled(!running && !m_state.isImporting());
    m_checkForUpdates->setEnabled(m_updates.canCheck() && !running);
}

SettingsWindow* MainWindow::settingsWindow() const
{
    return m_settingsWindow;
}

void MainWindow::openSettings()
{
    // Created and positioned only on the first open; later opens show the same window where the
    // user left it.
    if (!m_settingsWindow) {
        m_settingsWindow = new SettingsWindow(SettingsWindow::standardTabs(m_updates));
        m_settingsWindow->setWindowIcon(windowIcon());
        // Over the window it came from, framed the way this one is.
        m_settingsWindow->adjustSize();
        // Falls back to the typical frame when the real one is not known yet, so the sheet is
        // centred the same way placeOnScreen centred the main window.
        const QMargins margins = frame().isNull() ? ScreenFit::typicalFrame : frame();
        QRect framed(QPoint(), m_settingsWindow->size().grownBy(margins));
        framed.moveCenter(frameGeometry().center());
        // Centred on this window's frame, then shifted to keep the whole frame inside the free
        // area of this window's screen.
        m_settingsWindow->move(ScreenFit::keptInside(framed, freeArea()).topLeft());
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

void MainWindow::openAbout()
{
    if (!m_aboutWindow) {
        m_aboutWindow = new AboutWindow;
        // Closing the About window deletes it; a later openAbout that finds no window builds a new
        // one.
        m_aboutWindow->setAttribute(Qt::WA_DeleteOnClose);
        m_aboutWindow->setWindowIcon(windowIcon());
    }
    m_aboutWindow->show();
    m_aboutWindow->raise();
    m_aboutWindow->activateWindow();
}

AboutWindow* MainWindow::aboutWindow() const
{
    return m_aboutWindow;
}

ContentView* MainWindow::contentView() const
{
    // The cast holds because makeContent's ContentView is set as the central widget in the
    // constructor and is never replaced here.
    return static_cast<ContentView*>(centralWidget());
}
