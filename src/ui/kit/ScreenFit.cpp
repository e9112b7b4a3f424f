#include "ScreenFit.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace ScreenFit {
namespace {

QMargins knownFrame(const QWidget& window)
{
    const QWindow* handle = window.windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

// Watches a window, and its native window once there is one, for the moments it may have to fit
// anew. Owned by the window.
class Follower : public QObject {
public:
    Follower(QWidget& window, std::function<void()> fit)
        : QObject(&window), m_window(window), m_fit(std::move(fit))
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched == &m_window) {
            // The native window's own Show follows the widget's, which may still place it (as a
            // dialog centres itself), and comes before the window is mapped.
            if (type == QEvent::Show)
                watchNativeWindow();
            else if (type == QEvent::Move || type == QEvent::Resize)
                refit();
            else if (type == QEvent::WindowActivate && frameChanged())
                refit();
        } else if (watched == m_handle) {
            // What comes once the window manager has framed the window, which need not move it.
            if (type == QEvent::Show || (type == QEvent::Expose && frameChanged()))
                refit();
        }
        return false;
    }

private:
    void watchNativeWindow()
    {
        QWindow* handle = m_window.windowHandle();
        if (handle && handle != m_handle) {
            handle->installEventFilter(this);
            m_handle = handle;
        }
    }

    bool frameChanged() const { return knownFrame(m_window) != m_frame; }

    void refit()
    {
        if (m_fitting || !m_window.isVisible())
            return;
        m_fitting = true;
        m_frame = knownFrame(m_window);
        m_fit();
        m_fitting = false;
    }

    QWidget& m_window;
    std::function<void()> m_fit;
    QPointer<QWindow> m_handle;
    QMargins m_frame; // as it was at the last fit; null while unknown
    bool m_fitting = false;
};

} // namespace

QRect keptInside(QRect frame, const QRect& free)
{
    frame.moveLeft(std::max(free.left(), std::min(frame.left(), free.right() + 1 - frame.width())));
    frame.moveTop(std::max(free.top(), std::min(frame.top(), free.bottom() + 1 - frame.height())));
    return frame;
}

QMargins frameMargins(const QWidget& window)
{
    const QMargins known = knownFrame(window);
    return known.isNull() ? typicalFrame : known;
}

int availableHeight(const QWidget& window)
{
    const QScreen* screen = window.screen();
    if (!screen)
        return QWIDGETSIZE_MAX;
    const QMargins frame = frameMargins(window);
    return screen->availableGeometry().height() - frame.top() - frame.bottom();
}

// The client area is moved by the frame's shift: move() places the frame's corner only once
// the frame is known, and the client's before.
void keepWithin(QWidget& window)
{
    const QScreen* screen = window.screen();
    if (!screen || !window.isVisible())
        return;
    const QRect frame = window.geometry().marginsAdded(frameMargins(window));
    const QPoint shift = keptInside(frame, screen->availableGeometry()).topLeft() - frame.topLeft();
    if (!shift.isNull())
        window.move(window.pos() + shift);
}

void follow(QWidget& window, std::function<void()> fit)
{
    new Follower(window, std::move(fit));
}

} // namespace ScreenFit
